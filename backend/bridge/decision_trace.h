// The back end's decision trace: with WOX_BACKEND_VERBOSE on in the
// environment, each decision the back end takes (the provider chosen and
// why, the flags a provider is opened with and why, the bindings corrected
// in each object, the thread counts applied, a recovery after a fork) and
// the entry library's own choices it hands over (fork_hooks.h: the
// directory each back-end library came from, the threading and interface
// layers) is printed once, as one line on standard error beginning
// "wox backend: ". Off by default; when off, a decision costs one load of a
// flag.
#pragma once

namespace wox_backend {

// How a value of WOX_BACKEND_VERBOSE reads: on for a whole number above 0
// in decimal digits (1, 2, 01) and yes, true, on (any letter case); off for
// none, an empty value, digits that are all 0 (0, 00), no, false and off;
// blanks around the value are ignored (setting_value.h). Any other value
// (-1, 1.0, maybe) is not understood, which leaves the trace off.
enum class TraceSetting { off, on, not_understood };
TraceSetting read_trace_setting(const char* value);

// Whether the trace is on: read from the environment at the first call,
// then kept. A value not understood is said once, in one line on standard
// error.
bool tracing_decisions();

// Prints one decision, printf-style, when the trace is on. The line is cut
// at 1,024 bytes and written with one write(), so that lines of threads
// and processes do not mix.
void trace_decision(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace wox_backend
