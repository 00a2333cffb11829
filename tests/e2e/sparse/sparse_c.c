/* A C program that creates a sparse matrix handle through libwox_rt.so.2
 * and computes with it in the computing stand-in back end: y = alpha*A*x +
 * beta*y and y = alpha*A^T*x + beta*y, a value changed with set_value, the
 * arrays read back with export_csr, then destroy. Every product is checked
 * against the same product computed here from a dense copy of A.
 *
 * Built as each variant of tests/e2e/README.md: WOX_E2E_INT is the width
 * of the integers in bytes; WOX_E2E_NAMES64 calls the _64 names. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "sparse_standin.h"

#if WOX_E2E_INT == 8
/* Sizes and CSR index arrays are passed as this type, so its width has to agree with the integer
   width of the entry that gets called. */
typedef int64_t sint;
#else
typedef int32_t sint;
#endif

#ifdef WOX_E2E_NAMES64
/* Under WOX_E2E_NAMES64, ENTRY(wox_sparse_destroy) becomes wox_sparse_destroy_64; otherwise the
   name stays plain. */
#define ENTRY(x) x##_64
#else
#define ENTRY(x) x
#endif

/* The program never looks inside the handle; it only passes back what create_csr wrote. */
typedef void* sparse_handle;

int ENTRY(wox_sparse_d_create_csr)(sparse_handle* A, int indexing, sint rows, sint cols, sint* rows_start,
                                   sint* rows_end, sint* col_indx, double* values);
/* The descriptor is passed by value, so its layout has to match struct standin_descr from
   sparse_standin.h. */
int ENTRY(wox_sparse_d_mv)(int operation, double alpha, sparse_handle A, struct standin_descr descr,
                           const double* x, double beta, double* y);
int ENTRY(wox_sparse_d_export_csr)(sparse_handle A, int* indexing, sint* rows, sint* cols, sint** rows_start,
                                   sint** rows_end, sint** col_indx, double** values);
int ENTRY(wox_sparse_d_set_value)(sparse_handle A, sint row, sint col, double value);
int ENTRY(wox_sparse_destroy)(sparse_handle A);

/* NONZEROS is the number of stored entries in the matrix below, which is the length of col_indx
   and values. */
enum { ROWS = 4, COLS = 5, NONZEROS = 9 };

static int failures = 0;

static void check_status(const char* what, int status) {
    printf("%-34s status %d\n", what, status);
    if (status != STANDIN_STATUS_SUCCESS) ++failures;
}

/* A deviation above 1e-12 counts as a failure; the expected vector is then printed under the
   received one. */
static void check_vector(const char* what, const double* got, const double* want, int n) {
    double worst = 0;
    for (int i = 0; i < n; ++i) worst = fmax(worst, fabs(got[i] - want[i]));
    printf("%-34s", what);
    for (int i = 0; i < n; ++i) printf(" %9.4f", got[i]);
    printf("   %s\n", worst <= 1e-12 ? "ok" : "DIFFERS");
    if (worst > 1e-12) {
        printf("%-34s", "  expected");
        for (int i = 0; i < n; ++i) printf(" %9.4f", want[i]);
        printf("\n");
        ++failures;
    }
}

/* want = alpha * op(dense) * x + beta * y */
static void dense_product(const double dense[ROWS][COLS], int transposed, double alpha, const double* x,
                          double beta, const double* y, double* want) {
    /* For the transpose, the result has COLS entries and reads ROWS entries of x: here 5 outputs
       from 4 inputs. */
    int out = transposed ? COLS : ROWS, in = transposed ? ROWS : COLS;
    for (int i = 0; i < out; ++i) {
        double sum = 0;
        for (int j = 0; j < in; ++j) sum += (transposed ? dense[j][i] : dense[i][j]) * x[j];
        want[i] = alpha * sum + beta * y[i];
    }
}

int main(void) {
    printf("Sparse handle interface through libwox_rt.so.2 (C, %d-bit integers%s)\n\n", (int)(8 * sizeof(sint)),
#ifdef WOX_E2E_NAMES64
           ", _64 names"
#else
           ""
#endif
    );
    /* A 4 x 5 general matrix, one-based CSR; row 2 is empty. */
    double dense[ROWS][COLS] = {
        {1.5, 0, -2, 0, 4},
        {0, 0, 0, 0, 0},
        {3, 0.25, 0, 0, -1},
        {0, 7, 0, 2, 0.5},
    };
    /* In one-based CSR, row i holds positions rows_start[i] through rows_end[i]-1. Row 1 is
       positions 1..3 (columns 1, 3, 5), row 2 is empty (4 to 4), row 3 is 4..6 and row 4 is 7..9. */
    sint rows_start[ROWS] = {1, 4, 4, 7}, rows_end[ROWS] = {4, 4, 7, 10};
    sint col_indx[NONZEROS] = {1, 3, 5, 1, 2, 5, 2, 4, 5};
    double values[NONZEROS] = {1.5, -2, 4, 3, 0.25, -1, 7, 2, 0.5};
    struct standin_descr general = {STANDIN_MATRIX_TYPE_GENERAL, 0, 0};

    sparse_handle A = NULL;
    check_status("create_csr", ENTRY(wox_sparse_d_create_csr)(&A, STANDIN_INDEX_BASE_ONE, ROWS, COLS, rows_start,
                                                             rows_end, col_indx, values));
    /* Without a handle none of the later calls can be checked, so the program stops with a
       failure. */
    if (!A) {
        printf("SOME RESULTS DIFFER: no handle\n");
        return 1;
    }

    double x5[COLS] = {1, -2, 0.5, 3, -1}, x4[ROWS] = {2, -1, 0.5, 4};
    double y4[ROWS] = {1, 2, 3, 4}, y5[COLS] = {-1, 0, 1, 2, 3}, want[COLS];
    /* The reference is computed before mv because mv overwrites y4 in place, while dense_product
       needs the old y4. */
    dense_product(dense, 0, 2.0, x5, -0.5, y4, want);
    check_status("mv (A)", ENTRY(wox_sparse_d_mv)(STANDIN_OPERATION_NON_TRANSPOSE, 2.0, A, general, x5, -0.5, y4));
    check_vector("  y = 2 A x - 0.5 y", y4, want, ROWS);
    dense_product(dense, 1, -1.5, x4, 2.0, y5, want);
    check_status("mv (A^T)", ENTRY(wox_sparse_d_mv)(STANDIN_OPERATION_TRANSPOSE, -1.5, A, general, x4, 2.0, y5));
    check_vector("  y = -1.5 A^T x + 2 y", y5, want, COLS);

    /* (4, 2) is stored: change it and multiply again. */
    check_status("set_value (4, 2) = -3", ENTRY(wox_sparse_d_set_value)(A, 4, 2, -3.0));
    /* One-based (4, 2) is dense[3][1]. The dense copy changes too, so the next reference includes
       -3. */
    dense[3][1] = -3.0;
    /* beta is 0, so the starting contents of y do not enter the result. */
    double y[ROWS] = {0, 0, 0, 0};
    dense_product(dense, 0, 1.0, x5, 0.0, y, want);
    check_status("mv (A, changed)", ENTRY(wox_sparse_d_mv)(STANDIN_OPERATION_NON_TRANSPOSE, 1.0, A, general, x5, 0.0, y));
    check_vector("  y = A x", y, want, ROWS);

    int indexing = -1;
    sint rows = 0, cols = 0, *out_start = NULL, *out_end = NULL, *out_col = NULL;
    double* out_values = NULL;
    check_status("export_csr", ENTRY(wox_sparse_d_export_csr)(A, &indexing, &rows, &cols, &out_start, &out_end,
                                                             &out_col, &out_values));
    /* The exported arrays should equal those given to create_csr except for the one changed value. */
    int same = indexing == STANDIN_INDEX_BASE_ONE && rows == ROWS && cols == COLS && out_start && out_end &&
               out_col && out_values;
    for (int i = 0; same && i < ROWS; ++i) same = out_start[i] == rows_start[i] && out_end[i] == rows_end[i];
    for (int k = 0; same && k < NONZEROS; ++k)
        same = out_col[k] == col_indx[k] && out_values[k] == (k == 6 ? -3.0 : values[k]);
    printf("%-34s %s\n", "  exported arrays", same ? "ok" : "DIFFER");
    if (!same) ++failures;

    /* Destroy comes after the exported arrays are read, because export hands out the handle's own
       arrays and destroy frees them. */
    check_status("destroy", ENTRY(wox_sparse_destroy)(A));

    printf("\n");
    /* A non-zero exit status marks any failed check. */
    if (failures) {
        printf("SOME RESULTS DIFFER\n");
        return 1;
    }
    printf("all results agree with the reference answers\n");
    return 0;
}
