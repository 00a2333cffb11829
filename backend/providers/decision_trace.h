// The back end's decision trace: with WOX_BACKEND_VERBOSE=1 in the
// environment, each decision the back end takes (the provider chosen and
// why, the flags a provider is opened with and why, the bindings corrected
// in each object, a recovery after a fork) is printed once, as one line on
// standard error beginning "wox backend: ". Off by default; when off, a
// decision costs one load of a flag.
#pragma once

namespace wox_backend {

// Whether the trace is on: read from the environment at the first call,
// then kept.
bool tracing_decisions();

// Prints one decision, printf-style, when the trace is on. The line is cut
// at 1,024 bytes and written with one write(), so that lines of threads
// and processes do not mix.
void trace_decision(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace wox_backend
