/* A gate for the fork tests: code that reaches it creates the file
 * "<gate>.opening" and then waits until a byte can be read from the FIFO
 * `gate`, so that a test can fork while another thread is opening a
 * provider. It waits blocked, using no processor time; with
 * WOX_TEST_GATE_WORKS set, it works meanwhile, as a long open does (a fork
 * waits for a thread that uses processor time). */
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <stdio.h>
#include <unistd.h>

static void marker_of(const char* gate, char* marker, size_t size) { snprintf(marker, size, "%s.opening", gate); }

static int gate_reached(const char* gate) {
    char marker[4096];
    marker_of(gate, marker, sizeof marker);
    return access(marker, F_OK) == 0;
}

/* Some work between two looks at the gate: a millisecond or so. */
static void work_a_while(void) {
    volatile double sum = 0;
    for (int i = 0; i < 200000; ++i) sum = sum + i * 0.5;
}

static void work_at_gate(const char* gate) {
    int fifo = open(gate, O_RDONLY | O_NONBLOCK);
    char byte;
    if (fifo < 0) return;
    while (read(fifo, &byte, 1) != 1) work_a_while();
    close(fifo);
}

static void wait_at_gate(const char* gate) {
    char marker[4096];
    marker_of(gate, marker, sizeof marker);
    close(open(marker, O_WRONLY | O_CREAT, 0600));
    const char* works = getenv("WOX_TEST_GATE_WORKS");
    if (works && *works) {
        work_at_gate(gate);
        return;
    }
    int fifo = open(gate, O_RDONLY);
    char byte;
    if (fifo >= 0) {
        while (read(fifo, &byte, 1) == 0) {
        }
        close(fifo);
    }
}
