// The locks of a library that the fork steps take before a fork and free in
// the child (fork_held_lock.h), in the order they were registered. Each
// lock brings its own entry, so that the registry holds every lock there
// is: none is ever left out, and nothing is allocated.
#pragma once

#include <time.h>

#include <atomic>

#include "fork_wait.h"
#include "thread_tokens.h"

namespace wox_process {

// A lock of the library, as the fork steps treat it.
struct ForkLockSteps {
    // Takes the lock unless this thread holds it (for this fork already,
    // or its own hold), within the fork's wait.
    void (*take_before_fork)(void* lock, ForkWait& wait);
    // Releases a hold that this thread's take_before_fork made.
    void (*release_in_parent)(void* lock);
    // In the child: frees the lock but for a hold of the forking thread's
    // own (a hold taken for the fork ends); returns the token of a holder
    // the child does not have, 0 when there was none.
    uint32_t (*free_in_child)(void* lock);
    // The holder as recorded for the fork's judge; no token when free.
    Worker (*holder)(const void* lock);
};

// A lock's entry in the registry, a member of the lock: static storage,
// made at load time.
struct RegisteredLock {
    void* lock;
    const ForkLockSteps* steps;
    std::atomic<RegisteredLock*> next{nullptr};
};

// Appends the entry; from then on the fork steps treat its lock.
void register_fork_lock(RegisteredLock& entry);

// Calls visit(lock, steps) for each registered lock, in order.
void for_each_fork_lock(void (*visit)(void* lock, const ForkLockSteps& steps, void* context), void* context);

template <class Visit>
void for_each_fork_lock(Visit&& visit) {
    for_each_fork_lock([](void* lock, const ForkLockSteps& steps,
                          void* context) { (*static_cast<Visit*>(context))(lock, steps); },
                       const_cast<void*>(static_cast<const void*>(&visit)));
}

// The processor-time clocks of the threads holding a registered lock, up to
// `capacity`; their count.
int lock_holder_clocks(clockid_t* clocks, int capacity);

}  // namespace wox_process
