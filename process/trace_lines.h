// The decision trace as both libraries print it: whether WOX_BACKEND_VERBOSE
// turns it on (one rule for both), and its lines, each "wox backend: " and
// the text, on standard error. Each library has its own copy, which reads
// the variable at its first use; the core asks the entry library that
// loaded it instead (library_services.h), so that a process reads it once.
// Nothing here allocates.
#pragma once

#include <cstdarg>

namespace wox_process {

// How a value of WOX_BACKEND_VERBOSE reads: on for a whole number above 0
// in decimal digits (1, 2, 01) and yes, true, on (any letter case); off for
// none, an empty value, digits that are all 0 (0, 00), no, false and off;
// blanks around the value are ignored (setting_value.h). Any other value
// (-1, 1.0, maybe) is not understood, which leaves the trace off.
enum class TraceSetting { off, on, not_understood };
TraceSetting read_trace_setting(const char* value);

// Whether this library's trace is on: read from the environment at the
// first call, then kept (one load of a flag). A value not understood is
// said once, in one line on standard error.
bool trace_switched_on();

// Prints one line of the trace, printf-style, whether the trace is on or
// not. The line is cut at 1,024 bytes and written with one write(), so
// that lines of threads and processes do not mix.
void print_trace_line(const char* format, va_list arguments);
void print_trace_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace wox_process
