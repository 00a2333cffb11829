// The fork hooks of the back end's core (fork_hooks.h), and its own fork
// handlers for a process that loads it without the entry library, or
// before it. While the entry library runs the hooks, the core's own prepare
// handler, which the C library calls before the entry library's (it was
// registered later), leaves the wait to it: a fork then waits for the entry
// library's lock first, whose holder may need the core's (an exit handler
// calling in), and the core never takes the entry library's.
#include "entry_library.h"
#include "fork_hooks.h"
#include "fork_steps.h"

namespace {

void prepare(wox_process_fork_wait* state) {
    wox_process::ForkWait wait(*state);
    wox_process::prepare_fork(wait);
}

int share_loader_unusable(int unusable) { return wox_process::share_loader_unusable(unusable != 0) ? 1 : 0; }

int workers(int32_t* clocks, int capacity) { return wox_process::this_library_workers(clocks, capacity); }

__attribute__((constructor)) void handle_forks_of_the_core() { wox_process::handle_forks(); }

}  // namespace

extern "C" __attribute__((visibility("default"))) const wox_process_fork_hooks wox_core_fork_hooks = {
    sizeof(wox_process_fork_hooks),
    WOX_PROCESS_FORK_HOOKS_VERSION,
    wox_process::drive_fork_hooks,
    prepare,
    wox_process::after_fork_in_parent,
    wox_process::after_fork_in_child,
    wox_backend::entry::connect,
    share_loader_unusable,
    workers};
