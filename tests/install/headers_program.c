/* A program written against the installed declarations of what the system
 * headers lack (wox_blas.h, wox_cblas.h and the _64 headers), built as C
 * and as C++ with -Wall -Wextra -Werror and linked with the installed
 * library alone: the BLAS extensions, which compute under every provider,
 * and the _64 forms, each computed through the back end and checked against
 * its known answer, and a selection callback of the 64-bit type called by
 * the 64-bit LAPACK.
 *
 *   headers_program <installed libwox_rt.so.2> */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <math.h>
#include <stdio.h>

#include <wox_blas.h>
#include <wox_blas_64.h>
#include <wox_cblas.h>
#include <wox_cblas_64.h>
#include <wox_lapack_64.h>
#include <wox_lapacke_64.h>

#include "checked_values.h"
#include "defined_in.h"

static void check_integer(const char* what, long long got, long long want) {
    failures += got != want;
    printf("%-36s %lld  %s\n", what, got, got == want ? "ok" : "WRONG");
}

/* Selects the eigenvalues of positive real part. */
static int64_t positive_real_part(const double* re, const double* im) {
    (void)im;
    return *re > 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <installed libwox_rt.so.2>\n", argv[0]);
        return 2;
    }

    /* y = 2 x + 3 y */
    const double x[3] = {1, -2, 3};
    double y[3] = {1, 1, 1};
    cblas_daxpby(3, 2.0, x, 1, 3.0, y, 1);
    const double axpby[3] = {5, -1, 9};
    check("cblas_daxpby", y, axpby, 3);

    /* The first element of least magnitude, counted from 0. */
    const double magnitudes[5] = {3, -1, 2, -0.5, 0.5};
    check_integer("cblas_idamin", (long long)cblas_idamin(5, magnitudes, 1), 3);

    /* The lower triangle of C = A B^T + C, row-major 2x2; the upper is kept. */
    {
        const double a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
        double c[4] = {1, 100, 1, 1};
        cblas_dgemmt(CblasRowMajor, CblasLower, CblasNoTrans, CblasTrans, 2, 2, 1.0, a, 2, b, 2, 1.0, c, 2);
        const double product[4] = {18, 100, 40, 54};
        check("cblas_dgemmt (lower)", c, product, 4);
    }

    /* C = A B, row-major 2x2 complex: A = [i 0; 0 1], B = [1 2; 3 4]. */
    {
        const double a[8] = {0, 1, 0, 0, 0, 0, 1, 0}, b[8] = {1, 0, 2, 0, 3, 0, 4, 0};
        const double one[2] = {1, 0}, zero[2] = {0, 0};
        double c[8];
        cblas_zgemm3m(CblasRowMajor, CblasNoTrans, CblasNoTrans, 2, 2, 2, one, a, 2, b, 2, zero, c, 2);
        const double product[8] = {0, 1, 0, 2, 3, 0, 4, 0};
        check("cblas_zgemm3m", c, product, 8);
    }

    /* Two groups, row-major: A B (2x2), then 2 A'^T B' + C' (1x1). */
    {
        const double a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8}, a1 = 3, b1 = 2;
        double c[4], c1 = 1;
        const CBLAS_TRANSPOSE transa[2] = {CblasNoTrans, CblasTrans}, transb[2] = {CblasNoTrans, CblasNoTrans};
        const CBLAS_INT m[2] = {2, 1}, ld[2] = {2, 1}, sizes[2] = {1, 1};
        const double alpha[2] = {1, 2}, beta[2] = {0, 1};
        const double* as[2] = {a, &a1};
        const double* bs[2] = {b, &b1};
        double* cs[2] = {c, &c1};
        cblas_dgemm_batch(CblasRowMajor, transa, transb, m, m, m, alpha, as, ld, bs, ld, beta, cs, ld, 2, sizes);
        const double product[5] = {19, 22, 43, 50, 13}, got[5] = {c[0], c[1], c[2], c[3], c1};
        check("cblas_dgemm_batch", got, product, 5);
    }

    /* The _64 forms take and give 64-bit integers. */
    const int64_t three = 3, one = 1;
    const double ones[3] = {1, 1, 1};
    const double dot = cblas_ddot_64(three, x, one, ones, one), dot_want = 2;
    check("cblas_ddot_64", &dot, &dot_want, 1);
    const int64_t largest = cblas_idamax_64(5, magnitudes, 1);
    check_integer("cblas_idamax_64", (long long)largest, 0);
    const int64_t largest_fortran = idamax_64_(&three, x, &one);
    check_integer("idamax_64_ (from 1)", (long long)largest_fortran, 3);

    /* A x = r with x = (1, -2, 3); the first pivot is not on the diagonal. */
    double system[9] = {0, 2, 1, 1, 1, 1, 4, -1, 2}, rhs[3] = {-1, 2, 12};
    int64_t pivots[3] = {0, 0, 0};
    check_integer("LAPACKE_dgesv_64 info",
                  (long long)LAPACKE_dgesv_64(LAPACK_ROW_MAJOR, 3, 1, system, 3, pivots, rhs, 1), 0);
    const double solution[3] = {1, -2, 3};
    check("LAPACKE_dgesv_64 solution", rhs, solution, 3);
    check_integer("LAPACKE_dgesv_64 first pivot", (long long)pivots[0], 3);

    /* The same system through the Fortran form, column-major. */
    double columns[9] = {0, 1, 4, 2, 1, -1, 1, 1, 2}, right[3] = {-1, 2, 12};
    int64_t fortran_pivots[3], info = -99;
    dgesv_64_(&three, &one, columns, &three, fortran_pivots, right, &three, &info);
    check_integer("dgesv_64_ info", (long long)info, 0);
    check("dgesv_64_ solution", right, solution, 3);

    /* C = A B, column-major, A 2x3 and B 3x2. */
    const int64_t two = 2;
    const double a[6] = {1, 4, 2, 5, 3, 6}, b[6] = {7, 9, 11, 8, 10, 12};
    double c[4] = {0, 0, 0, 0};
    const double alpha = 1, beta = 0;
    dgemm_64_("N", "N", &two, &two, &three, &alpha, a, &two, b, &three, &beta, c, &two);
    const double product[4] = {58, 139, 64, 154};
    check("dgemm_64_", c, product, 4);

    /* The 32-bit Fortran forms. */
    const int n = 3, increment = 1;
    const double fortran_dot = ddot_(&n, x, &increment, ones, &increment);
    check("ddot_", &fortran_dot, &dot_want, 1);
    double z[3] = {1, 1, 1};
    const double two_value = 2, three_value = 3;
    daxpby_(&n, &two_value, x, &increment, &three_value, z, &increment);
    check("daxpby_", z, axpby, 3);

    /* The Schur form of an upper triangular matrix is itself; the callback
     * picks 1 and 3 of the eigenvalues 1, -2, 3. */
    double schur[9] = {1, 5, 6, 0, -2, 7, 0, 0, 3}, wr[3], wi[3], vs[9];
    int64_t selected = -1;
    check_integer("LAPACKE_dgees_64 info",
                  (long long)LAPACKE_dgees_64(LAPACK_ROW_MAJOR, 'V', 'S', positive_real_part, 3, schur, 3,
                                              &selected, wr, wi, vs, 3),
                  0);
    check_integer("LAPACKE_dgees_64 selected", (long long)selected, 2);
    const double leading[2] = {1, 3}, got_leading[2] = {fmin(wr[0], wr[1]), fmax(wr[0], wr[1])};
    check("LAPACKE_dgees_64 leading eigenvalues", got_leading, leading, 2);

    /* The entries ran from the installed file. */
    failures += defined_in_installed("LAPACKE_dgesv_64", (void*)LAPACKE_dgesv_64, argv[1]);

    printf("%s\n", failures ? "FAILED" : "the extensions and the _64 forms through the installed library work");
    return failures ? 1 : 0;
}
