/* The core's vector-math services (vector_services.h) in the computing
 * stand-in, whose core has none: no SLEEF function is ever found, so every
 * routine computes with libm, on the calling thread. */
#include "vector_services.h"

void* wox_backend_vm_function(const char* name, char precision, const char* accuracy, int* double_lanes) {
    (void)name, (void)precision, (void)accuracy, (void)double_lanes;
    return 0;
}
int wox_backend_vm_threads(void) { return 1; }
int wox_backend_vm_parallel(void (*work)(void*), void* context, unsigned threads) {
    (void)work, (void)context, (void)threads;
    return 0;
}
