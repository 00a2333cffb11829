// The services the entry library gives the back end's core: its messages,
// its exit service, its failure reports, its interface layer, its
// environment mode and its decision trace's switch. The entry library hands them over through the core's
// fork hooks (connect_entry, fork_hooks.h) as it adopts them, and withdraws
// them when it is unloaded, so that the core reaches them without calling
// the dynamic loader, which a forked child may no longer be able to use.
// The core has no link to the entry library: a lookup of a back-end name in
// the core's libraries would then find the entry library's own exports, and
// an entry would call itself.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct wox_entry_services {
    uint32_t size;  // sizeof the table: a reader uses it only when at least what it knows
    void (*print)(int to_stderr, int number, int count, ...);
    int (*exit_service)(int code);
    int (*interface_layer)(void);
    int (*environment_mode)(void);
    void (*set_environment_mode)(int mode);
    // A failure, reported as the entry library reports its own, then its
    // exit service: a library that cannot be loaded (the reason, then the
    // file), a routine found nowhere (the reason where there is one, then
    // its name).
    void (*report_library_failure)(const char* reason, const char* library);
    void (*report_missing_routine)(const char* reason, const char* name);
    // Whether the decision trace is on (nonzero), as the entry library read
    // WOX_BACKEND_VERBOSE (trace_lines.h): so the process reads it once,
    // and says once that a value is not understood.
    int (*trace_switched_on)(void);
};

#ifdef __cplusplus
}
#endif
