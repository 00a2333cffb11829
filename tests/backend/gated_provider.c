/* A provider library that waits at gates (gate.h), so that a test can fork
 * while another thread is opening a provider: its start-up code waits at
 * the gate WOX_TEST_PROVIDER_GATE names, or, with WOX_TEST_FORK_IN_START_UP
 * set, forks there (the thread opening the provider forks inside its own
 * open; the parent then prints "start-up: child status N"); its thread
 * setter, which the back end calls after the open under the sequential
 * threading layer, waits at
 * the gate WOX_TEST_THREADS_GATE names, the first time only (in a child, the
 * back end calls it again), and then records the count, which its thread
 * query answers (4 before any setting). With OpenBLAS's configuration query
 * too, the system provider's row takes it for OpenBLAS. It serves ddot_
 * (32-bit integers), computed here. */
#include <stdlib.h>
#include <sys/wait.h>

#include "gate.h"

__attribute__((constructor)) static void wait_in_start_up(void) {
    const char* gate = getenv("WOX_TEST_PROVIDER_GATE");
    if (gate && *gate) wait_at_gate(gate);
    const char* fork_here = getenv("WOX_TEST_FORK_IN_START_UP");
    if (!fork_here || !*fork_here) return;
    fflush(stdout);
    pid_t child = fork();
    if (child <= 0) return;
    int status = -1;
    waitpid(child, &status, 0);
    printf("start-up: child status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

static int threads_set;

int openblas_get_num_threads(void) { return threads_set ? threads_set : 4; }

void openblas_set_num_threads(int threads) {
    const char* gate = getenv("WOX_TEST_THREADS_GATE");
    if (gate && *gate && !gate_reached(gate)) wait_at_gate(gate);
    threads_set = threads;
}

const char* openblas_get_config(void) { return "OpenBLAS form of the gated test provider"; }

double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy) {
    double sum = 0;
    for (int i = 0; i < *n; ++i) sum += x[i * *incx] * y[i * *incy];
    return sum;
}
