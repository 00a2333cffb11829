// The fork hooks the back end's core exports for the entry library. The C
// library runs only the fork handlers registered before a fork began; the
// core is loaded by a first call, possibly while another thread's fork is
// already under way, whereas the entry library was loaded before. So the
// entry library looks this table up in the core it loaded and runs the
// core's hooks from its own fork handlers; the core's own handlers then
// leave the work to it, so that a fork waits for the entry library's lock
// before the core's locks.
#pragma once

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WOX_PROCESS_FORK_HOOKS_NAME "wox_core_fork_hooks"
#define WOX_PROCESS_FORK_HOOKS_VERSION 1

struct wox_process_fork_hooks {
    // sizeof the table and its version: a reader uses it only when both
    // are at least what it knows.
    uint32_t size;
    uint32_t version;
    // +1: the caller's fork handlers run these hooks from now on; -1: no
    // longer (the caller is being unloaded).
    void (*drive)(int change);
    // Before a fork, on the forking thread: takes each lock another thread
    // holds, waiting until the deadline (CLOCK_MONOTONIC) at most.
    void (*prepare)(const struct timespec* deadline);
    // After the fork, in the parent and in the child. Both may run without
    // prepare and more than once per fork.
    void (*parent)(void);
    void (*child)(void);
};

#ifdef __cplusplus
}
#endif
