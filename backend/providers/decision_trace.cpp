/*
 * Reads WOX_BACKEND_VERBOSE once and keeps the answer in an atomic flag. trace_decision checks
 * that flag, formats one prefixed line, adds a newline and sends it to standard error.
 */
#include "decision_trace.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wox_backend {

namespace {

// -1 until read, then 0 or 1. Reading twice from two threads gives the
// same answer, so no lock is needed.
std::atomic<int> trace_state{-1};

// Only the exact value "1" turns the trace on; "true" or "2" leave it off.
int read_trace_setting() {
    const char* setting = std::getenv("WOX_BACKEND_VERBOSE");
    return setting && std::strcmp(setting, "1") == 0 ? 1 : 0;
}

}  // namespace

bool tracing_decisions() {
    int state = trace_state.load(std::memory_order_relaxed);
    if (state < 0) {
        state = read_trace_setting();
        trace_state.store(state, std::memory_order_relaxed);
    }
    return state == 1;
}

void trace_decision(const char* format, ...) {
    if (!tracing_decisions()) return;
    char line[1024];
    constexpr char kPrefix[] = "wox backend: ";
    constexpr size_t kPrefixLength = sizeof kPrefix - 1;
    std::memcpy(line, kPrefix, kPrefixLength);
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf returns the length the whole message needs, even when it was cut.
    const int length = std::vsnprintf(line + kPrefixLength, sizeof line - kPrefixLength - 1, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    size_t total = kPrefixLength + static_cast<size_t>(length);
    // A 2000-byte message keeps 1022 bytes, and the newline goes at index 1022, over the
    // terminating NUL.
    if (total > sizeof line - 2) total = sizeof line - 2;
    line[total++] = '\n';
    const char* rest = line;
    // Partial writes are continued; an error or a zero-byte write drops the rest of the line.
    while (total > 0) {
        const ssize_t written = write(STDERR_FILENO, rest, total);
        if (written <= 0) return;
        rest += written;
        total -= static_cast<size_t>(written);
    }
}

}  // namespace wox_backend
