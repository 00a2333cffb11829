/* A library with its own error-report routine, as R's libR.so, Octave's
 * liboctave and numpy's LAPACK modules have: a provider's call of xerbla_
 * that reaches it prints "<WOX_XERBLA_OWNER> xerbla_: <name> <info>", the name
 * without trailing blanks. Built without WOX_XERBLA_OWNER it has none.
 * solve_with_bad_order() calls dgesv_ with order -1, whose check reports
 * parameter 1. Built as a library the probe program links and as modules
 * it opens privately.
 *
 * Built with WOX_XERBLA_LONGJMPS=N, its xerbla_ leaves by longjmp, as R's
 * error() does, and prints nothing: solve_with_bad_order() makes the error
 * N times, and returns -1 when each came back by longjmp. */
#include <setjmp.h>
#include <stddef.h>
#include <stdio.h>

void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
            int* info);

#ifdef WOX_XERBLA_LONGJMPS
static jmp_buf back_from_xerbla;

void xerbla_(const char* name, const int* info, size_t length) {
    (void)name, (void)info, (void)length;
    longjmp(back_from_xerbla, 1);
}

int solve_with_bad_order(void) {
    const int order = -1, one = 1;
    double a = 1, b = 1;
    int pivot = 0, info = 0;
    volatile int jumps = 0;
    for (int error = 0; error < WOX_XERBLA_LONGJMPS; ++error) {
        if (setjmp(back_from_xerbla) == 0) {
            dgesv_(&order, &one, &a, &one, &pivot, &b, &one, &info);
        } else {
            ++jumps;
        }
    }
    return jumps == WOX_XERBLA_LONGJMPS ? -1 : jumps;
}
#else
#ifdef WOX_XERBLA_OWNER
void xerbla_(const char* name, const int* info, size_t length) {
    while (length > 0 && (name[length - 1] == ' ' || name[length - 1] == '\0')) --length;
    printf("%s xerbla_: %.*s %d\n", WOX_XERBLA_OWNER, (int)length, name, *info);
    fflush(stdout);
}
#endif

int solve_with_bad_order(void) {
    const int order = -1, one = 1;
    double a = 1, b = 1;
    int pivot = 0, info = 0;
    dgesv_(&order, &one, &a, &one, &pivot, &b, &one, &info);
    return info;
}
#endif
