/* A gate for the fork tests: code that reaches it creates the file
 * "<gate>.opening" and then blocks until a byte can be read from the FIFO
 * `gate`, so that a test can fork while another thread is opening a
 * provider. */
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

static void marker_of(const char* gate, char* marker, size_t size) { snprintf(marker, size, "%s.opening", gate); }

static int gate_reached(const char* gate) {
    char marker[4096];
    marker_of(gate, marker, sizeof marker);
    return access(marker, F_OK) == 0;
}

static void wait_at_gate(const char* gate) {
    char marker[4096];
    marker_of(gate, marker, sizeof marker);
    close(open(marker, O_WRONLY | O_CREAT, 0600));
    int fifo = open(gate, O_RDONLY);
    char byte;
    if (fifo >= 0) {
        while (read(fifo, &byte, 1) == 0) {
        }
        close(fifo);
    }
}
