/* A computing stand-in of the sparse back end: a double-precision slice of
 * the handle interface (create_csr, mv, export_csr, set_value, destroy)
 * over a record of its own. Built three times from this file:
 *   core library       64-bit integers, names ending in _64
 *   LP64 interface     32-bit integers, plain names
 *   ILP64 interface    64-bit integers, plain names
 * STANDIN_INT is the integer type; STANDIN_NAMES64 adds the _64. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "sparse_standin.h"

/* Default visibility keeps these entries exported even when the library is built with hidden
   symbols. */
#define EXPORT __attribute__((visibility("default")))

#ifdef STANDIN_NAMES64
/* The core library build gets the _64 names; the two interface builds keep plain names. */
#define STANDIN_NAME(x) x##_64
#else
#define STANDIN_NAME(x) x
#endif

typedef STANDIN_INT sint;

/* The handle: a pointer to this record, which owns copies of the arrays. */
struct standin_matrix {
    /* The magic value is written only after create_csr has filled the record and is cleared by
       release before freeing, so matrix_of refuses null or unbuilt records. */
    uint64_t magic;
    /* The index base, subtracted from every stored row and column index to get a zero-based
       position. */
    int indexing;
    /* nonzeros is the largest row end less the base, which is the length of col_indx and values. */
    sint rows, cols, nonzeros;
    sint *rows_start, *rows_end, *col_indx;
    double* values;
};

/* A handle is accepted only when its first word holds this value. */
static const uint64_t kMagic = 0x5370617273654d78ull;

static struct standin_matrix* matrix_of(void* handle) {
    struct standin_matrix* m = handle;
    return m && m->magic == kMagic ? m : NULL;
}

/* On a failed create some arrays may still be null, which free accepts. */
static void release(struct standin_matrix* m) {
    free(m->rows_start);
    free(m->rows_end);
    free(m->col_indx);
    free(m->values);
    m->magic = 0;
    free(m);
}

EXPORT int STANDIN_NAME(wox_sparse_d_create_csr)(void** handle, int indexing, sint rows, sint cols,
                                                 const sint* rows_start, const sint* rows_end,
                                                 const sint* col_indx, const double* values) {
    if (!handle || rows <= 0 || cols <= 0 || !rows_start || !rows_end || !col_indx || !values)
        return STANDIN_STATUS_INVALID_VALUE;
    /* Only base zero or one is allowed, because the base is also used directly as an offset. */
    if (indexing != STANDIN_INDEX_BASE_ZERO && indexing != STANDIN_INDEX_BASE_ONE)
        return STANDIN_STATUS_INVALID_VALUE;
    sint nonzeros = 0;
    for (sint i = 0; i < rows; ++i) {
        if (rows_start[i] < indexing || rows_end[i] < rows_start[i]) return STANDIN_STATUS_INVALID_VALUE;
        /* The stored count is the highest row end: with one-based ends {4, 4, 7, 10} it is 10 - 1
           = 9. */
        if (rows_end[i] - indexing > nonzeros) nonzeros = rows_end[i] - indexing;
    }
    /* Every column index must lie in [base, base + cols), so mv never writes outside y. */
    for (sint k = 0; k < nonzeros; ++k)
        if (col_indx[k] < indexing || col_indx[k] - indexing >= cols) return STANDIN_STATUS_INVALID_VALUE;

    /* calloc zeroes the pointers, so release after a partial allocation frees only real blocks or
       nulls. */
    struct standin_matrix* m = calloc(1, sizeof *m);
    if (!m) return STANDIN_STATUS_ALLOC_FAILED;
    m->rows_start = malloc(sizeof(sint) * (size_t)rows);
    m->rows_end = malloc(sizeof(sint) * (size_t)rows);
    /* At least one element is requested, so a matrix with no stored entries cannot make malloc(0)
       return null and be taken for a failure. */
    m->col_indx = malloc(sizeof(sint) * (size_t)(nonzeros ? nonzeros : 1));
    m->values = malloc(sizeof(double) * (size_t)(nonzeros ? nonzeros : 1));
    if (!m->rows_start || !m->rows_end || !m->col_indx || !m->values) {
        release(m);
        return STANDIN_STATUS_ALLOC_FAILED;
    }
    memcpy(m->rows_start, rows_start, sizeof(sint) * (size_t)rows);
    memcpy(m->rows_end, rows_end, sizeof(sint) * (size_t)rows);
    memcpy(m->col_indx, col_indx, sizeof(sint) * (size_t)nonzeros);
    memcpy(m->values, values, sizeof(double) * (size_t)nonzeros);
    /* Magic is set after everything is copied, making the handle valid only when it is complete. */
    m->magic = kMagic;
    m->indexing = indexing;
    m->rows = rows;
    m->cols = cols;
    m->nonzeros = nonzeros;
    *handle = m;
    return STANDIN_STATUS_SUCCESS;
}

/* y = alpha * op(A) * x + beta * y for a general matrix. */
EXPORT int STANDIN_NAME(wox_sparse_d_mv)(int operation, double alpha, void* handle, struct standin_descr descr,
                                         const double* x, double beta, double* y) {
    struct standin_matrix* m = matrix_of(handle);
    if (!m) return STANDIN_STATUS_NOT_INITIALIZED;
    if (descr.type != STANDIN_MATRIX_TYPE_GENERAL) return STANDIN_STATUS_NOT_SUPPORTED;
    if (operation != STANDIN_OPERATION_NON_TRANSPOSE && operation != STANDIN_OPERATION_TRANSPOSE)
        return STANDIN_STATUS_INVALID_VALUE;
    int transposed = operation == STANDIN_OPERATION_TRANSPOSE;
    sint out = transposed ? m->cols : m->rows;
    /* With beta 0, y is zeroed rather than scaled, so its earlier contents, even NaN, do not reach
       the result. */
    for (sint i = 0; i < out; ++i) y[i] = beta == 0.0 ? 0.0 : beta * y[i];
    /* Each stored (i, j) adds alpha*value*x[j] to y[i], or alpha*value*x[i] to y[j] for the
       transpose, so no transposed copy is needed. */
    for (sint i = 0; i < m->rows; ++i)
        for (sint k = m->rows_start[i] - m->indexing; k < m->rows_end[i] - m->indexing; ++k) {
            sint j = m->col_indx[k] - m->indexing;
            if (transposed) y[j] += alpha * m->values[k] * x[i];
            else y[i] += alpha * m->values[k] * x[j];
        }
    return STANDIN_STATUS_SUCCESS;
}

EXPORT int STANDIN_NAME(wox_sparse_d_export_csr)(void* handle, int* indexing, sint* rows, sint* cols,
                                                 sint** rows_start, sint** rows_end, sint** col_indx,
                                                 double** values) {
    /* The pointers returned are the record's own arrays: they stay valid until destroy, and
       writing through them changes the matrix. */
    struct standin_matrix* m = matrix_of(handle);
    if (!m) return STANDIN_STATUS_NOT_INITIALIZED;
    *indexing = m->indexing;
    *rows = m->rows;
    *cols = m->cols;
    *rows_start = m->rows_start;
    *rows_end = m->rows_end;
    *col_indx = m->col_indx;
    *values = m->values;
    return STANDIN_STATUS_SUCCESS;
}

/* Changes the stored value at (row, col), in the matrix's index base. */
EXPORT int STANDIN_NAME(wox_sparse_d_set_value)(void* handle, sint row, sint col, double value) {
    struct standin_matrix* m = matrix_of(handle);
    if (!m) return STANDIN_STATUS_NOT_INITIALIZED;
    /* Only the row is rebased; col is compared with col_indx as given, since both are in the
       matrix's base. */
    sint i = row - m->indexing;
    if (i < 0 || i >= m->rows) return STANDIN_STATUS_INVALID_VALUE;
    for (sint k = m->rows_start[i] - m->indexing; k < m->rows_end[i] - m->indexing; ++k)
        if (m->col_indx[k] == col) {
            m->values[k] = value;
            return STANDIN_STATUS_SUCCESS;
        }
    /* An entry that is not stored is refused; set_value never inserts new entries. */
    return STANDIN_STATUS_INVALID_VALUE;
}

EXPORT int STANDIN_NAME(wox_sparse_destroy)(void* handle) {
    struct standin_matrix* m = matrix_of(handle);
    if (!m) return STANDIN_STATUS_NOT_INITIALIZED;
    release(m);
    return STANDIN_STATUS_SUCCESS;
}
