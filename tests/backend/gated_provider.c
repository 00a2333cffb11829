/* A provider library whose start-up waits at a gate: with
 * WOX_TEST_PROVIDER_GATE naming a FIFO, its constructor creates the file
 * "<gate>.opening" and then blocks until a byte can be read from the FIFO,
 * so that a test can fork while another thread is opening a provider. It
 * serves ddot_ (32-bit integers), computed here. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void wait_at_gate(void) {
    const char* gate = getenv("WOX_TEST_PROVIDER_GATE");
    if (!gate || !*gate) return;
    char marker[4096];
    snprintf(marker, sizeof marker, "%s.opening", gate);
    close(open(marker, O_WRONLY | O_CREAT, 0600));
    int fifo = open(gate, O_RDONLY);
    char byte;
    if (fifo >= 0) {
        while (read(fifo, &byte, 1) == 0) {
        }
        close(fifo);
    }
}

double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy) {
    double sum = 0;
    for (int i = 0; i < *n; ++i) sum += x[i * *incx] * y[i * *incy];
    return sum;
}
