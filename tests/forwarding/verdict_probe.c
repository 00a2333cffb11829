/* A stand-in for a reference test program, for the tests of the runner's
 * comparison mode: linked against "libblas.so.3", it computes one ddot_ and
 * reports it as the LAPACK test programs report their tests, with a running
 * time that differs from run to run. PROBE_CHANGE makes it behave
 * differently when the entry library is in the process, as a fault of the
 * library would: "verdict" fails its test, "status" exits with 3; or alike
 * in both runs: "fail" fails its test, "crash" prints a backtrace, with
 * one more frame through the library and this run's addresses, and dies
 * of SIGSEGV. */
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);

int main(void) {
    const char* change = getenv("PROBE_CHANGE");
    if (!change) change = "";
    int through = dlsym(RTLD_DEFAULT, "wox_sdl_lock") != NULL;

    double x[4] = {1, 2, 3, 4}, y[4] = {4, 3, 2, 1};
    int n = 4, one = 1;
    double ratio = ddot_(&n, x, &one, y, &one) - 20.0;
    if ((through && strcmp(change, "verdict") == 0) || strcmp(change, "fail") == 0) ratio = 31.0;
    printf(" Tests of the probe\n\n");
    if (ratio < 30.0)
        printf(" All tests for DDOT passed the threshold (    1 tests run)\n");
    else
        printf(" DDOT:    1 out of     1 tests failed to pass the threshold, ratio = %8.2f\n", ratio);

    if (strcmp(change, "crash") == 0) {
        printf("\nProgram received signal SIGSEGV: Segmentation fault - invalid memory reference.\n\n");
        printf("Backtrace for this error:\n");
        for (int frame = 0; frame < 2 + through; ++frame) printf("#%d  %p in ???\n", frame, (void*)&change);
        printf("\tat ../sysdeps/probe.c:%d\n", 10 + through);
        fflush(stdout);
        raise(SIGSEGV);
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    printf("\n End of tests\n Total time used = %12.2f seconds\n", now.tv_nsec / 1e9);
    return through && strcmp(change, "status") == 0 ? 3 : 0;
}
