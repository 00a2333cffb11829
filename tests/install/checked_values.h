/* For the programs built against an installed library: a computed array
 * checked against its known answer, printed with the verdict; failures
 * counts the wrong ones. */
#ifndef WOX_INSTALL_CHECKED_VALUES_H
#define WOX_INSTALL_CHECKED_VALUES_H

#include <math.h>
#include <stdio.h>

static int failures;

static void check(const char* what, const double* got, const double* want, int count) {
    int ok = 1;
    for (int i = 0; i < count; ++i) ok &= fabs(got[i] - want[i]) <= 1e-12 * (1 + fabs(want[i]));
    failures += !ok;
    printf("%-36s", what);
    for (int i = 0; i < count; ++i) printf(" %g", got[i]);
    printf("  %s\n", ok ? "ok" : "WRONG");
}

#endif
