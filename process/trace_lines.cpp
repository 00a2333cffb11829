/*
 * Reads WOX_BACKEND_VERBOSE once per copy of the library and prints trace lines on standard error.
 * read_trace_setting sorts a trimmed value into off, on or not understood. trace_switched_on keeps
 * that verdict in trace_state, and only the thread whose compare-exchange stores it reports a
 * value it could not read. print_trace_line builds the prefixed line in a stack buffer and hands
 * it to write_line.
 */
#include "trace_lines.h"

#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setting_value.h"

namespace wox_process {

namespace {

constexpr char kPrefix[] = "wox backend: ";

// -1 until read, then 0 or 1. Two threads reading at once get the same
// answer; the one that stores it first says a value not understood.
std::atomic<int> trace_state{-1};

// Writes a whole line with one write() (retried for what is left).
void write_line(const char* line, size_t length) {
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, line, length);
        // A write that fails or writes nothing, an interrupted one included, ends the loop and
        // drops the rest of the line.
        if (written <= 0) return;
        line += written;
        length -= static_cast<size_t>(written);
    }
}

// The lengths must be equal, so a word that only begins with a candidate does not match: "onx" and
// "o" match neither list.
bool is_one_of(const char* word, size_t length, const char* const (&words)[3]) {
    for (const char* candidate : words)
        if (std::strlen(candidate) == length && strncasecmp(word, candidate, length) == 0) return true;
    return false;
}

}  // namespace

// The line "wox backend: " + format, cut to fit, with its newline.
void print_trace_line(const char* format, va_list arguments) {
    char line[1024];
    constexpr size_t kPrefixLength = sizeof kPrefix - 1;
    std::memcpy(line, kPrefix, kPrefixLength);
    // One byte is held back so the newline always fits. Tracing a 2,000-character message:
    // vsnprintf writes 1,009 characters and returns 2000, total 2013 is cut to 1022, the newline
    // goes to index 1022, and 1,023 bytes are written.
    const int length = std::vsnprintf(line + kPrefixLength, sizeof line - kPrefixLength - 1, format, arguments);
    if (length < 0) return;
    size_t total = kPrefixLength + static_cast<size_t>(length);
    if (total > sizeof line - 2) total = sizeof line - 2;
    line[total++] = '\n';
    write_line(line, total);
}

void print_trace_line(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    print_trace_line(format, arguments);
    va_end(arguments);
}

TraceSetting read_trace_setting(const char* value) {
    const std::string_view setting = setting_value(value);
    const char* word = setting.data();
    const size_t length = setting.size();
    if (length == 0) return TraceSetting::off;
    // The trimmed view ends at a blank or the terminator, so strspn stops there and this counts
    // digits within the view only. "01" reads on, "00" off; "-1" fails this test and no word
    // matches it, so it is not understood.
    if (std::strspn(word, "0123456789") >= length) {
        const bool zero = std::strspn(word, "0") >= length;
        return zero ? TraceSetting::off : TraceSetting::on;
    }
    static const char* const kOn[] = {"yes", "true", "on"};
    static const char* const kOff[] = {"no", "false", "off"};
    if (is_one_of(word, length, kOn)) return TraceSetting::on;
    if (is_one_of(word, length, kOff)) return TraceSetting::off;
    return TraceSetting::not_understood;
}

bool trace_switched_on() {
    int state = trace_state.load(std::memory_order_relaxed);
    if (state < 0) {
        const char* value = std::getenv("WOX_BACKEND_VERBOSE");
        const TraceSetting setting = read_trace_setting(value);
        int unread = -1;
        state = setting == TraceSetting::on ? 1 : 0;
        // The loser of the race takes the value the winner stored.
        if (!trace_state.compare_exchange_strong(unread, state, std::memory_order_relaxed))
            state = unread;
        else if (setting == TraceSetting::not_understood)
            print_trace_line("WOX_BACKEND_VERBOSE=\"%.64s\" is not understood, so the decision trace is off; a "
                             "whole number above 0 (1), yes, true or on (in any letter case) turns it on",
                             value);
    }
    return state == 1;
}

}  // namespace wox_process
