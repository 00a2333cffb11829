/*
 * Prints a decision line only when the trace is switched on.
 */
#include "decision_trace.h"

#include <cstdarg>

#include "entry_library.h"
#include "trace_lines.h"

namespace wox_backend {

bool tracing_decisions() {
    const int entry_library = entry::trace_switched_on();
    // A connected entry library's switch (0 or 1) wins; -1 falls back to the process's own.
    return entry_library >= 0 ? entry_library != 0 : wox_process::trace_switched_on();
}

void trace_decision(const char* format, ...) {
    if (!tracing_decisions()) return;
    va_list arguments;
    va_start(arguments, format);
    wox_process::print_trace_line(format, arguments);
    va_end(arguments);
}

}  // namespace wox_backend
