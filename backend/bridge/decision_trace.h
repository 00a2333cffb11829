// The back end's decision trace: with WOX_BACKEND_VERBOSE on in the
// environment, each decision the back end takes (the provider chosen and
// why, the flags a provider is opened with and why, the bindings corrected
// in each object, the thread counts applied, a recovery after a fork) is
// printed once, as one line on standard error beginning "wox backend: ",
// beside the entry library's own choices (where each back-end library came
// from, the layers). Off by default; when off, a decision costs one load of
// a flag. The rule and the lines are process/trace_lines.h; whether the
// trace is on is the entry library's answer where one loaded the core.
#pragma once

namespace wox_backend {

// Whether the trace is on.
bool tracing_decisions();

// Prints one decision, printf-style, when the trace is on (one line, cut at
// 1,024 bytes).
void trace_decision(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace wox_backend
