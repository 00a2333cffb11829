#include "fork_steps.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>

#include "child_marker.h"
#include "dynamic_loader.h"
#include "forks_under_way.h"
#include "global_scope_flag.h"
#include "loaded_objects.h"
#include "loader_marks.h"
#include "lock_registry.h"

namespace wox_process {

const char* const kLoaderUnusable =
    "the process was forked while another thread was opening a library, which left the dynamic loader unable "
    "to open more";

namespace {

std::atomic<bool> unusable{false};
std::atomic<const wox_process_fork_hooks*> adopted_hooks{nullptr};

// How many libraries run this one's fork steps from their own handlers.
std::atomic<int> drivers{0};

// Frees the locks that threads the child does not have held, and decides
// what the child does: where one of those threads was inside the dynamic
// loader, or a hold was stopped with the loader's list half changed as the
// fork left it (read only while the child has a single thread, in its fork
// handler), the loader is called no more; otherwise the work they stopped
// is done again by the next holder. No fork is under way in the child.
void settle_stopped_work(bool single_threaded) {
    note_forked_child();
    bool stopped = false;
    for_each_fork_lock(
        [&](void* lock, const ForkLockSteps& steps) { stopped = steps.free_in_child(lock) != 0 || stopped; });
    const bool stopped_inside_loader = forget_other_threads_marks();
    if (stopped_inside_loader || (stopped && single_threaded && dynamic_loader_changing_objects()))
        unusable.store(true, std::memory_order_relaxed);
    forget_forks_under_way();
}

// Runs the repair unless it has run in this process; returns whether it
// ran just now.
bool repair_once(bool single_threaded) {
    RepairMarker marker = this_process_marker();
    for (;;) {
        int64_t seen = marker.word.load(std::memory_order_acquire);
        if (seen == marker.repaired) return false;
        if (seen == -marker.repaired) {  // another thread of this child is at it
            sched_yield();
            continue;
        }
        if (!marker.word.compare_exchange_weak(seen, -marker.repaired, std::memory_order_acquire,
                                               std::memory_order_relaxed))
            continue;
        settle_stopped_work(single_threaded);
        marker.word.store(marker.repaired, std::memory_order_release);
        return true;
    }
}

// Both libraries decide alike: this one's decision goes to the library
// whose hooks it runs, and comes back combined with that one's.
void share_decision() {
    if (const wox_process_fork_hooks* hooks = adopted_hooks.load(std::memory_order_acquire))
        if (hooks->share_loader_unusable(unusable.load(std::memory_order_relaxed) ? 1 : 0))
            unusable.store(true, std::memory_order_relaxed);
}

void prepare_unless_driven() {
    if (drivers.load(std::memory_order_relaxed) > 0) return;
    wox_process_fork_wait state = ForkWait::starting_now();
    ForkWait wait(state);
    prepare_fork(wait);
}

// A library opened with dlopen may be closed again: no fork handler may
// then run hooks on its behalf, nor the other library use its services.
__attribute__((destructor)) void withdraw_from_adopted_hooks() {
    if (const wox_process_fork_hooks* hooks = adopted_hooks.exchange(nullptr)) {
        hooks->connect_entry(nullptr);
        hooks->drive(-1);
    }
}

}  // namespace

void prepare_fork(ForkWait& wait) {
    repair_once(false);  // a child forking again before any lock
    for_each_fork_lock([&](void* lock, const ForkLockSteps& steps) { steps.take_before_fork(lock, wait); });
    if (const wox_process_fork_hooks* hooks = adopted_hooks.load(std::memory_order_acquire)) {
        // The adopted library judges the work on in this library too.
        wox_process_fork_wait& state = wait.state();
        state.other_workers = [](int32_t* clocks, int capacity) { return this_library_workers(clocks, capacity); };
        hooks->prepare(&state);
        state.other_workers = nullptr;
    }
    note_fork_under_way(this_thread().token);
    wait_for_threads_inside_the_loader(wait);
}

void after_fork_in_parent() {
    note_fork_over(peek_this_thread().token);
    if (const wox_process_fork_hooks* hooks = adopted_hooks.load(std::memory_order_acquire)) hooks->parent();
    for_each_fork_lock([](void* lock, const ForkLockSteps& steps) { steps.release_in_parent(lock); });
}

void after_fork_in_child() {
    repair_once(true);
    if (const wox_process_fork_hooks* hooks = adopted_hooks.load(std::memory_order_acquire)) hooks->child();
    share_decision();
}

void handle_forks() { pthread_atfork(prepare_unless_driven, after_fork_in_parent, after_fork_in_child); }

void drive_fork_hooks(int change) { drivers.fetch_add(change, std::memory_order_relaxed); }

const wox_process_fork_hooks* adopt_fork_hooks(void* handle, const wox_entry_services* services) {
    if (const wox_process_fork_hooks* adopted = adopted_hooks.load(std::memory_order_acquire)) return adopted;
    if (!handle) return nullptr;
    const auto* hooks =
        static_cast<const wox_process_fork_hooks*>(dynamic_loader::symbol(handle, WOX_PROCESS_FORK_HOOKS_NAME));
    if (!hooks) return nullptr;
    if (hooks->size < sizeof *hooks || hooks->version < WOX_PROCESS_FORK_HOOKS_VERSION) return nullptr;
    hooks->drive(1);
    hooks->connect_entry(services);
    adopted_hooks.store(hooks, std::memory_order_release);
    return hooks;
}

int this_library_workers(clockid_t* clocks, int capacity) {
    const int holders = lock_holder_clocks(clocks, capacity);
    return holders + loader_user_clocks(clocks + holders, capacity - holders);
}

int adopted_library_workers(clockid_t* clocks, int capacity) {
    const wox_process_fork_hooks* hooks = adopted_hooks.load(std::memory_order_acquire);
    return hooks ? hooks->workers(clocks, capacity) : 0;
}

bool fork_repair_done() {
    RepairMarker marker = this_process_marker();
    return marker.word.load(std::memory_order_acquire) == marker.repaired;
}

void repair_after_fork() {
    if (repair_once(false)) share_decision();
}

bool loader_unusable() {
    // A child whose fork handlers have not run decides first.
    if (!fork_repair_done()) repair_after_fork();
    return unusable.load(std::memory_order_relaxed);
}

bool share_loader_unusable(bool other) {
    repair_once(false);
    if (other) unusable.store(true, std::memory_order_relaxed);
    return unusable.load(std::memory_order_relaxed);
}

}  // namespace wox_process
