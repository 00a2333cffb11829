/* A program written against Debian's CBLAS and LAPACKE headers and linked
 * with the installed library alone (through pkg-config or find_package): a
 * matrix product and a dot product through CBLAS, a linear system and a
 * Cholesky factor through LAPACKE, each computed by the back end and checked
 * against its known answer. argv[1] is the installed libwox_rt.so.2 the
 * entries must come from. */
#define _GNU_SOURCE
#include <cblas.h>
#include <lapacke.h>
#include <math.h>
#include <stdio.h>

#include "checked_values.h"
#include "defined_in.h"


static void check_status(const char* what, lapack_int got) {
    failures += got != 0;
    printf("%-36s %d  %s\n", what, (int)got, got == 0 ? "ok" : "WRONG");
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <installed libwox_rt.so.2>\n", argv[0]);
        return 2;
    }

    /* C = A B with A 2x3 and B 3x2, row-major. */
    const double a[6] = {1, 2, 3, 4, 5, 6}, b[6] = {7, 8, 9, 10, 11, 12};
    double c[4] = {0, 0, 0, 0};
    cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, 2, 2, 3, 1.0, a, 3, b, 2, 0.0, c, 2);
    const double product[4] = {58, 64, 139, 154};
    check("cblas_dgemm", c, product, 4);

    const double dot = cblas_ddot(3, a, 1, b, 2), dot_want = 1 * 7 + 2 * 9 + 3 * 11;
    check("cblas_ddot (stride 2)", &dot, &dot_want, 1);

    /* A x = r with x = (1, -2, 3); the first pivot is not on the diagonal. */
    double system[9] = {0, 2, 1, 1, 1, 1, 4, -1, 2}, rhs[3] = {-1, 2, 12};
    lapack_int pivots[3];
    check_status("LAPACKE_dgesv info", LAPACKE_dgesv(LAPACK_ROW_MAJOR, 3, 1, system, 3, pivots, rhs, 1));
    const double solution[3] = {1, -2, 3};
    check("LAPACKE_dgesv solution", rhs, solution, 3);

    /* S = L L^T with L = [[2, 0], [1, 3]]; the lower factor replaces S. */
    double spd[4] = {4, 2, 2, 10};
    check_status("LAPACKE_dpotrf info", LAPACKE_dpotrf(LAPACK_COL_MAJOR, 'L', 2, spd, 2));
    const double factor[3] = {2, 1, 3}, got_factor[3] = {spd[0], spd[1], spd[3]};
    check("LAPACKE_dpotrf factor", got_factor, factor, 3);

    /* The entries ran from the installed file, not from the build tree. */
    failures += defined_in_installed("LAPACKE_dgesv", (void*)LAPACKE_dgesv, argv[1]);

    printf("%s\n", failures ? "FAILED" : "CBLAS and LAPACKE through the installed library work");
    return failures ? 1 : 0;
}
