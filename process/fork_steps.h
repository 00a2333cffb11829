// The fork steps of a library: its fork handlers, the hooks of a library
// loaded later that it runs from them (fork_hooks.h), the child's repair
// and the child's one decision about work that a fork stopped on a thread
// it does not have. The entry library and the back end's core each compile
// the process/ files in (hidden, so each has its own state); neither
// allocates here.
#pragma once

#include <time.h>

#include "fork_hooks.h"
#include "fork_wait.h"

struct wox_entry_services;

namespace wox_process {

// Before a fork: takes every registered lock (lock_registry.h), runs the
// prepare hook adopted from a library loaded later (adopt_fork_hooks),
// notes the fork under way and waits for the other threads inside the
// dynamic loader, within the fork's wait. After it, in each process, the
// other steps in the reverse order. Each may run more than once per fork
// and the later ones without prepare_fork.
void prepare_fork(ForkWait& wait);
void after_fork_in_parent();
void after_fork_in_child();

// Registers the steps above as the process's fork handlers, in both
// libraries. A library whose hooks another library runs (drive_fork_hooks)
// leaves its prepare step to that library, which calls it with its own
// wait; its other handlers run anyway, the second run doing nothing.
void handle_forks();
// +1: another library's fork handlers run this library's steps from now
// on; -1: no longer.
void drive_fork_hooks(int change);

// Takes the fork hooks of a library just loaded, whose own fork handlers a
// fork already under way skips; its hooks then run after this library's
// steps. Hands it `services` (library_services.h) until this library is
// unloaded. Called with this library's lock held, never in a fork handler;
// once is enough. Returns the hooks adopted, null where the library has
// none.
const wox_process_fork_hooks* adopt_fork_hooks(void* handle, const wox_entry_services* services);

// The processor-time clocks of the threads that have work on in this
// library (holding one of its locks, or inside the dynamic loader through
// it), up to `capacity`; their count.
int this_library_workers(clockid_t* clocks, int capacity);
// The same for the library whose hooks this one adopted; 0 where none.
int adopted_library_workers(clockid_t* clocks, int capacity);

// ------------------------------------------------------------ the child's repair
// Whether this process needs no repair after a fork: false in a child whose
// fork handlers have not yet run (a fork handler registered before this
// library calls in, or this library was loaded while the fork was under
// way). One load of the child's marker (child_marker.h).
bool fork_repair_done();
// The child's repair, once per child: frees the locks that other threads
// held at the fork and decides what the child does about the work they
// stopped.
void repair_after_fork();

// ------------------------------------------------------------ what a fork left
// Whether this process calls the dynamic loader no more: a fork stopped
// another thread inside it (an open, a close, a lookup or a walk of the
// loaded objects, marked by InsideDynamicLoader), or stopped a hold of one
// of this library's locks with the loader's list of objects half changed.
// Decided by the child's repair, and combined with the other library's
// decision; later opens and closes by the child's own threads never count.
// A child of this process inherits it, since it stays true.
bool loader_unusable();
// Takes another library's decision and returns the combined one.
bool share_loader_unusable(bool unusable);

// What an open refused for that reason says.
extern const char* const kLoaderUnusable;

}  // namespace wox_process
