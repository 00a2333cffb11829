/* The core's vector engine in the computing stand-in, whose core has none:
 * every routine computes in its own loop over libm, on the calling
 * thread. */
#include "sleef_routines.h"

void* wox_backend_vm_engine(struct sleef_function* f, enum vm_shape shape, int single) {
    (void)f, (void)shape, (void)single;
    return 0;
}
