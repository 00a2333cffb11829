/*
 * Calls one BLAS extension, a _64 CBLAS form and a _64 LAPACKE solver, printing each result; the
 * exit status is nonzero only when the axpby or the solve is wrong.
 */
#include <stdio.h>
#include <wox_cblas.h>
#include <wox_cblas_64.h>
#include <wox_lapacke_64.h>

int main(void) {
    double x[] = {1, 2, 3}, y[] = {4, 5, 6};
    cblas_daxpby(3, 2.0, x, 1, 1.0, y, 1);
    printf("2 x + y = (%g, %g, %g)\n", y[0], y[1], y[2]);

    int64_t n = 3;
    printf("x . y = %g\n", cblas_ddot_64(n, x, 1, y, 1));

    double m[] = {2, 1, 4, 4}, b[] = {3, 8};
    int64_t pivots[2];
    /* With x = (1, 1), the rows give 2 + 1 = 3 and 4 + 4 = 8, so the solution overwrites b as (1,
       1). */
    int64_t info = LAPACKE_dgesv_64(LAPACK_ROW_MAJOR, 2, 1, m, 2, pivots, b, 1);
    printf("M x = (3, 8): x = (%g, %g), info %d\n", b[0], b[1], (int)info);
    return y[0] != 6 || b[0] != 1 || b[1] != 1;
}
