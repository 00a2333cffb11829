/* A program built against the installed library alone (its headers and
 * flags come from the installed pkg-config file): a BLAS call and a CBLAS
 * call computed by the back end, and the back end's own thread-count answer.
 * argv[1] is the installed libwox_rt.so.2 the entries must come from. */
#define _GNU_SOURCE
#include <stdio.h>

#include "defined_in.h"
#include "wox_rt_support.h"

double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
double cblas_ddot(int n, const double* x, int incx, const double* y, int incy);

static int failures;

static void check(const char* what, double got, double want) {
    int ok = got == want;
    failures += !ok;
    printf("%-26s %8.2f  (want %8.2f)  %s\n", what, got, want, ok ? "ok" : "WRONG");
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <installed libwox_rt.so.2>\n", argv[0]);
        return 2;
    }
    const double x[3] = {1, 2, 3}, y[3] = {4, -5, 6};
    const int three = 3, one = 1;
    check("ddot_", ddot_(&three, x, &one, y, &one), 12);
    check("cblas_ddot (stride 2)", cblas_ddot(2, x, 2, y, 2), 1 * 4 + 3 * 6);
    check("WOX_Get_Max_Threads", WOX_Get_Max_Threads(), 1);

    /* The entries ran from the installed file, not from the build tree. */
    failures += defined_in_installed("ddot_", (void*)ddot_, argv[1]);

    printf("%s\n", failures ? "FAILED" : "the installed library works");
    return failures ? 1 : 0;
}
