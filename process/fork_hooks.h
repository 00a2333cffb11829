// The fork hooks the back end's core exports for the entry library. The C
// library runs only the fork handlers registered before a fork began; the
// core is loaded by a first call, possibly while another thread's fork is
// already under way, whereas the entry library was loaded before. So the
// entry library looks this table up in the core it loaded and runs the
// core's hooks from its own fork handlers; the core's own handlers then
// leave the work to it, so that a fork waits for the entry library's lock
// before the core's locks. The table is the one thing the entry library
// looks up in the core: it also takes the entry library's services
// (library_services.h).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WOX_PROCESS_FORK_HOOKS_NAME "wox_core_fork_hooks"
#define WOX_PROCESS_FORK_HOOKS_VERSION 5

// One fork's wait, shared by the libraries whose locks it takes
// (fork_wait.h): when it gives up waiting for anybody, the threads the
// library that runs the other's hooks has work on (other_workers: their
// processor-time clocks), and the threads found stalled, so that no library
// waits for them again during that fork.
#define WOX_PROCESS_STALLED_THREADS 32
struct wox_process_fork_wait {
    int64_t give_up_at;  // CLOCK_MONOTONIC, in nanoseconds
    int (*other_workers)(int32_t* clocks, int capacity);
    int32_t stalled_count;
    int32_t stalled[WOX_PROCESS_STALLED_THREADS];
};

struct wox_entry_services;

struct wox_process_fork_hooks {
    // sizeof the table and its version: a reader uses it only when both
    // are at least what it knows.
    uint32_t size;
    uint32_t version;
    // +1: the caller's fork handlers run these hooks from now on; -1: no
    // longer (the caller is being unloaded).
    void (*drive)(int change);
    // Before a fork, on the forking thread: takes each lock another thread
    // holds and waits for the threads inside the dynamic loader, within
    // the fork's wait.
    void (*prepare)(struct wox_process_fork_wait* wait);
    // After the fork, in the parent and in the child. Both may run without
    // prepare and more than once per fork.
    void (*parent)(void);
    void (*child)(void);
    // The entry library's services from now on; null: none any more.
    void (*connect_entry)(const struct wox_entry_services* services);
    // Takes the caller's decision that this process opens no library any
    // more (nonzero) and returns the combined one, so that both libraries
    // decide alike in a child.
    int (*share_loader_unusable)(int unusable);
    // The processor-time clocks of the threads that hold one of this
    // library's locks or are inside the dynamic loader through it, up to
    // `capacity`; their count.
    int (*workers)(int32_t* clocks, int capacity);
};

#ifdef __cplusplus
}
#endif
