// The fork protocol of a lock, written once for the locks of both
// libraries: the entry library's spin lock and the back end's mutexes.
//
// Before a fork the forking thread takes each such lock that another thread
// holds, waiting for that thread while it makes progress (ForkWait), so
// that the child inherits its work finished; lockers wait meanwhile, and
// the parent then releases the lock. In the child every lock is free but
// one the forking thread held itself (a fork from inside its own hold),
// which stays its own. Where the fork handlers did not run (the library
// was loaded while the fork was under way, or a handler registered before
// the library's calls in first), the child is recognised at its first
// lock, where its locks are freed before any thread takes one.
//
// A hold that another thread had at the fork is abandoned in the child:
// that thread's work stopped halfway. The next holder learns it once
// (take_abandoned()), and loader_unusable() says whether it may do that
// work again.
//
// The forking thread's own work from fork handlers that run after the
// library's (registered before it) goes on under the hold it took for the
// fork: its lock() and unlock() then leave the hold alone.
//
// Objects of this class are made at load time only (static storage),
// which registers them with the fork steps (lock_registry.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "fork_steps.h"
#include "fork_wait.h"
#include "futex_word.h"
#include "global_scope_flag.h"
#include "lock_registry.h"
#include "thread_tokens.h"

namespace wox_process {

// The holder a child reports where a lock was held by a thread it could
// not name (a mutex taken, its holder not yet recorded).
inline constexpr uint32_t kHolderUnknown = ~uint32_t{0};

// Primitive, the lock itself:
//   bool try_take(uint32_t token)  takes it if free, `token` its holder
//   void take(uint32_t token)      waits for it and takes it (for lock())
//   void release(uint32_t token)   ends the hold of `token`
//   uint32_t holder() const        the recorded holder's token; 0 when free
//   bool held()                    whether any thread holds it (in a child)
//   void reset()                   in a child: frees it, whoever held it
template <class Primitive>
class ForkHeldLock {
   public:
    ForkHeldLock() { register_fork_lock(registration_); }
    ForkHeldLock(const ForkHeldLock&) = delete;
    ForkHeldLock& operator=(const ForkHeldLock&) = delete;

    void lock() {
        repair_if_forked();
        const Worker me = this_worker();
        if (holds_for_fork(me.token)) {
            under_fork_hold_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        wait_for_fork(me.token);
        if (!primitive_.try_take(me.token)) {
            // The holder may be inside an open that waits for this thread's
            // mark (global_scope_flag.h).
            clear_inherited_global_scope_flag();
            primitive_.take(me.token);
        }
        record(me);
    }

    void unlock() {
        if (under_fork_hold_.load(std::memory_order_relaxed) > 0 && holds_for_fork(peek_this_thread().token)) {
            under_fork_hold_.fetch_sub(1, std::memory_order_relaxed);
            return;
        }
        release(primitive_.holder());
    }

    // True for the first holder after a fork abandoned another thread's
    // hold; for the holder only.
    bool take_abandoned() {
        const bool abandoned = abandoned_;
        abandoned_ = false;
        return abandoned;
    }

    // ---------------------------------------------------------- the steps of lock() and unlock()
    // For a lock that takes its primitive in a loop of its own (the entry
    // library's spin lock).
    Primitive& primitive() { return primitive_; }

    // In a child whose fork handlers have not run: frees the locks first.
    static void repair_if_forked() {
        if (!fork_repair_done()) [[unlikely]]
            repair_after_fork();
    }

    // Whether `token` holds the lock for a fork under way.
    bool holds_for_fork(uint32_t token) const {
        return token != 0 && fork_holder_.load(std::memory_order_relaxed) == token && primitive_.holder() == token;
    }

    // The hold the thread `token` took for its fork becomes its own: the
    // fork leaves it held in both processes.
    bool take_over_fork_hold(uint32_t token) {
        uint32_t for_fork = token;
        if (primitive_.holder() != token ||
            !fork_holder_.compare_exchange_strong(for_fork, 0, std::memory_order_relaxed))
            return false;
        wake_all(fork_holder_);  // lockers wait for the new holder as for any
        return true;
    }

    // Blocks while a fork waits for the lock or holds it, but for the fork
    // of the thread `token`.
    void wait_for_fork(uint32_t token) {
        for (;;) {
            const uint32_t waiting = fork_waiting_.load(std::memory_order_relaxed);
            if (waiting != 0) {
                block_while(fork_waiting_, waiting);
                continue;
            }
            const uint32_t forking = fork_holder_.load(std::memory_order_relaxed);
            if (forking == 0 || forking == token) return;
            block_while(fork_holder_, forking);
        }
    }

    // The holder records itself for a fork's judge of its progress.
    void record(Worker holder) { worker_.store(pack(holder), std::memory_order_relaxed); }

    // Ends the hold of `token`, its holder.
    void release(uint32_t token) {
        worker_.store(0, std::memory_order_relaxed);
        primitive_.release(token);
    }

   private:
    // The holder as the fork judges it: its clock once it recorded itself.
    Worker holding_worker() const {
        const uint32_t holder = primitive_.holder();
        const Worker recorded = unpack(worker_.load(std::memory_order_relaxed));
        return recorded.token == holder ? recorded : Worker{holder, kNoClock};
    }

    static void take_before_fork(void* self, ForkWait& wait) {
        auto& lock = *static_cast<ForkHeldLock*>(self);
        const Worker me = this_worker();
        if (lock.primitive_.holder() == me.token) return;  // its own hold, or taken for this fork already
        lock.fork_waiting_.fetch_add(1, std::memory_order_relaxed);
        if (wait.wait_until([&] { return lock.primitive_.try_take(me.token); }, [&] { return lock.holding_worker(); })) {
            lock.fork_holder_.store(me.token, std::memory_order_relaxed);
            lock.record(me);
        }
        lock.fork_waiting_.fetch_sub(1, std::memory_order_relaxed);
        wake_all(lock.fork_waiting_);
    }

    // Only the thread whose prepare step took the lock releases it: a
    // thread whose wait gave up must not end another forking thread's hold.
    static void release_in_parent(void* self) {
        auto& lock = *static_cast<ForkHeldLock*>(self);
        const uint32_t me = peek_this_thread().token;
        uint32_t for_fork = me;
        if (me == 0 || !lock.fork_holder_.compare_exchange_strong(for_fork, 0, std::memory_order_relaxed)) return;
        lock.under_fork_hold_.store(0, std::memory_order_relaxed);
        lock.release(me);
        wake_all(lock.fork_holder_);
    }

    static uint32_t free_in_child(void* self) {
        auto& lock = *static_cast<ForkHeldLock*>(self);
        const uint32_t me = peek_this_thread().token;
        const uint32_t for_fork = lock.fork_holder_.exchange(0, std::memory_order_relaxed);
        lock.fork_waiting_.store(0, std::memory_order_relaxed);  // another thread's fork, in its wait
        lock.under_fork_hold_.store(0, std::memory_order_relaxed);
        if (!lock.primitive_.held()) return 0;
        const uint32_t holder = lock.primitive_.holder();
        if (me != 0 && holder == me) {
            // The forking thread's own hold stays; one its prepare step took ends.
            if (for_fork == me) lock.release(me);
            return 0;
        }
        // Held by a thread this process does not have: doing its work
        // halfway, unless another forking thread had taken it for its fork.
        lock.worker_.store(0, std::memory_order_relaxed);
        lock.primitive_.reset();
        if (for_fork != 0) return 0;
        lock.abandoned_ = true;
        return holder != 0 ? holder : kHolderUnknown;
    }

    static Worker recorded_holder(const void* self) { return static_cast<const ForkHeldLock*>(self)->holding_worker(); }

    static constexpr ForkLockSteps kSteps = {take_before_fork, release_in_parent, free_in_child, recorded_holder};

    Primitive primitive_;
    // The holder as recorded for the fork's judge (pack(Worker)), 0 for none.
    std::atomic<uint64_t> worker_{0};
    // The token of the thread whose fork handler took the lock.
    std::atomic<uint32_t> fork_holder_{0};
    // How many forks wait for the lock: each takes it next, and lockers
    // wait until then.
    std::atomic<uint32_t> fork_waiting_{0};
    // The forking thread's lock() calls under its fork's hold.
    std::atomic<int> under_fork_hold_{0};
    // Set in a child that freed another thread's hold; read by the holder.
    bool abandoned_ = false;
    // The lock's entry in the library's registry, read by the fork steps only.
    RegisteredLock registration_{this, &kSteps};
};

}  // namespace wox_process
