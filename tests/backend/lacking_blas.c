/* A 64-bit BLAS that defines ddot_ alone: the system provider's 64-bit
 * BLAS in the provider-faults fixture, a provider lacking an extension
 * together with the ?gemm_ the back end would compute it from. It needs the
 * reference BLAS (which the LAPACK opened after it needs, and finds so),
 * whose routines are not the provider's own. */
#include <stdint.h>

double ddot_(const int64_t* n, const double* x, const int64_t* incx, const double* y, const int64_t* incy) {
    double sum = 0;
    for (int64_t i = 0; i < *n; ++i) sum += x[i * *incx] * y[i * *incy];
    return sum;
}
