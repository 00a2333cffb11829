/*
 * Core library of the thin back end of the start-up benchmark: DDOT is one
 * jump into the reference BLAS's ddot_. Its address is looked up in the
 * reference library itself when this library loads, not bound by plain
 * name: in a program linked to libwox_rt, the first ddot_ in the global
 * scope is that library's entry, which resolves DDOT here again, and the
 * two would jump to each other for ever.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

typedef double ddot_function(const int*, const double*, const int*, const double*, const int*);

static ddot_function* reference_ddot;

__attribute__((constructor)) static void find_reference_ddot(void) {
    void* reference = dlopen(WOX_REFERENCE_BLAS, RTLD_LAZY | RTLD_LOCAL);
    if (reference) *(void**)&reference_ddot = dlsym(reference, "ddot_");
    if (!reference_ddot) {
        fprintf(stderr, "thin back end: no ddot_ from %s: %s\n", WOX_REFERENCE_BLAS, dlerror());
        abort();
    }
}

double DDOT(const int* n, const double* x, const int* incx, const double* y, const int* incy) {
    return reference_ddot(n, x, incx, y, incy);
}
