// A mutex of the back end that no fork leaves held in the child, built on
// the process's fork state (process/fork_state.h).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "fork_state.h"

namespace wox_backend {

// Before a fork, the forking thread takes each such mutex that another
// thread holds, waiting for it within the fork's one bounded wait, so that
// the child inherits what that thread was doing (opening a provider)
// finished; the parent then releases them. In the child every mutex is free
// but one the forking thread held itself (a fork from a provider's start-up
// code), which its own unlock ends.
//
// Where the fork handlers did not run (the core was loaded while the fork
// was under way and the entry library did not run its hooks), the child is
// recognised at its first lock, where its mutexes are freed before any
// thread takes one.
//
// A hold that another thread had at the fork is abandoned in the child:
// that thread's work stopped halfway. The next holder learns it once
// (take_abandoned()), and wox_process::loader_unusable() says whether it
// may do that work again.
//
// Objects of this class are made at load time only (static storage),
// which registers them with the fork steps (32 at most in a library).
class ForkSafeMutex {
   public:
    ForkSafeMutex();
    ForkSafeMutex(const ForkSafeMutex&) = delete;
    ForkSafeMutex& operator=(const ForkSafeMutex&) = delete;

    void lock();
    void unlock();

    // True for the first holder after a fork abandoned another thread's
    // hold; for the holder only.
    bool take_abandoned();

   private:
    static void take_before_fork(void* self, const wox_process::ForkDeadline& deadline);
    static void release_in_parent(void* self);
    static uint32_t free_in_child(void* self);
    static const wox_process::ForkLockSteps kForkSteps;

    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    // The token of the thread inside lock() .. unlock(), 0 for none, so
    // that a fork from inside a hold does not wait for itself.
    std::atomic<uint32_t> holder_{0};
    // The token of the thread whose fork handler took the mutex.
    std::atomic<uint32_t> taken_for_fork_by_{0};
    // A fork waits for the mutex: it takes it next, and lock() waits until then.
    std::atomic<bool> fork_waiting_{false};
    // Set in a child that freed another thread's hold; read by the holder.
    bool abandoned_ = false;
};

}  // namespace wox_backend
