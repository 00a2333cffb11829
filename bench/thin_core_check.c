/* A program linked to libwox_rt, which exports ddot_ itself, calls ddot_
 * over the thin back end of the start-up benchmark (on the library path):
 * the call must return the reference answer. Were the thin core's DDOT to
 * reach ddot_ by plain name, it would land in this library's entry again
 * and the two would jump to each other for ever; the alarm turns that into
 * a failure. */
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);

static void give_up(int signal_number) {
    (void)signal_number;
    static const char message[] = "ddot_ did not return: the thin back end's DDOT leads back into libwox_rt\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(1);
}

int main(void) {
    static const int one = 1;
    static const double x = 1.5, y = 2.0;
    signal(SIGALRM, give_up);
    alarm(10);
    double result = ddot_(&one, &x, &one, &y, &one);
    alarm(0);
    if (result != x * y) {
        fprintf(stderr, "ddot_ over the thin back end gave %g, not %g\n", result, x * y);
        return 1;
    }
    printf("ddot_ over the thin back end: %g\n", result);
    return 0;
}
