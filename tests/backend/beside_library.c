/* A library that another thread opens while the back end opens a provider
 * (binding_probe.c): the addresses it was bound to for xerbla_, lsame_ and
 * ddot_ (each a GLOB_DAT binding), which must stay as the loader made them. */
#include <stddef.h>

void xerbla_(const char* name, const int* info, size_t length);
int lsame_(const char* a, const char* b, size_t la, size_t lb);
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);

const void* beside_binding(int which) {
    switch (which) {
        case 0: return (const void*)&xerbla_;
        case 1: return (const void*)&lsame_;
        default: return (const void*)&ddot_;
    }
}
