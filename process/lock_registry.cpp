#include "lock_registry.h"

namespace wox_process {

namespace {

// The first entry; each entry links the next. Entries are only appended:
// a reader that follows the links meets whole entries only.
std::atomic<RegisteredLock*> first_lock{nullptr};

}  // namespace

void register_fork_lock(RegisteredLock& entry) {
    std::atomic<RegisteredLock*>* link = &first_lock;
    for (;;) {
        RegisteredLock* expected = nullptr;
        if (link->compare_exchange_strong(expected, &entry, std::memory_order_release, std::memory_order_acquire))
            return;
        link = &expected->next;
    }
}

void for_each_fork_lock(void (*visit)(void* lock, const ForkLockSteps& steps, void* context), void* context) {
    for (RegisteredLock* entry = first_lock.load(std::memory_order_acquire); entry;
         entry = entry->next.load(std::memory_order_acquire))
        visit(entry->lock, *entry->steps, context);
}

int lock_holder_clocks(clockid_t* clocks, int capacity) {
    int count = 0;
    for_each_fork_lock([&](void* lock, const ForkLockSteps& steps) {
        const Worker holder = steps.holder(lock);
        if (holder.token != 0 && holder.clock != kNoClock && count < capacity) clocks[count++] = holder.clock;
    });
    return count;
}

}  // namespace wox_process
