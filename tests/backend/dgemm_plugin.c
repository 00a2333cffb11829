/* A plugin with its own dgemm_, which the reference LAPACK's blocked
 * factorisation calls with most of its 15 arguments on the stack: reached
 * through the back end's lookup at each call, it must get them unchanged.
 * solve_with_own_dgemm() solves a 100x100 system through dgesv_ and says
 * whether the solution is right and whether this dgemm_ was called. */
#include <stddef.h>

void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
            int* info);

static int calls;

/* C := alpha op(A) op(B) + beta C, op being the matrix or its transpose. */
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, size_t transa_length, size_t transb_length) {
    (void)transa_length, (void)transb_length;
    ++calls;
    const int ta = *transa == 'T' || *transa == 't' || *transa == 'C' || *transa == 'c';
    const int tb = *transb == 'T' || *transb == 't' || *transb == 'C' || *transb == 'c';
    for (int j = 0; j < *n; ++j) {
        for (int i = 0; i < *m; ++i) {
            double sum = 0;
            for (int l = 0; l < *k; ++l) {
                const double left = ta ? a[l + (size_t)i * *lda] : a[i + (size_t)l * *lda];
                const double right = tb ? b[j + (size_t)l * *ldb] : b[l + (size_t)j * *ldb];
                sum += left * right;
            }
            double* out = &c[i + (size_t)j * *ldc];
            *out = *alpha * sum + (*beta == 0 ? 0 : *beta * *out);
        }
    }
}

const char* solve_with_own_dgemm(void) {
    enum { kOrder = 100 };
    static double a[kOrder * kOrder], b[kOrder];
    static int pivots[kOrder];
    /* A diagonally dominant matrix, and the right side of x = (1, ..., 1). */
    for (int j = 0; j < kOrder; ++j)
        for (int i = 0; i < kOrder; ++i) a[i + j * kOrder] = i == j ? 2.0 * kOrder : (double)((i * 7 + j * 3) % 5);
    for (int i = 0; i < kOrder; ++i) {
        b[i] = 0;
        for (int j = 0; j < kOrder; ++j) b[i] += a[i + j * kOrder];
    }
    const int order = kOrder, one = 1;
    int info = -1;
    calls = 0;
    dgesv_(&order, &one, a, &order, pivots, b, &order, &info);
    int right = info == 0;
    for (int i = 0; i < kOrder; ++i) right = right && b[i] > 1 - 1e-9 && b[i] < 1 + 1e-9;
    if (!right) return "solution wrong";
    return calls ? "solution right, the module's dgemm_ called" : "solution right, the module's dgemm_ not called";
}
