// A mutex of the back end that no fork leaves held in the child.
#pragma once

#include <pthread.h>

#include <atomic>

namespace wox_backend {

// Before a fork, the forking thread waits (for at most a second, all such
// mutexes together) until it can take each one that another thread holds,
// so that the child inherits what that thread was doing (opening a
// provider, changing the table of blocks) finished; the parent then
// releases them. In the child the forking thread is the only thread: every
// mutex starts free there, but one the forking thread held itself (a fork
// from a provider's start-up code), which its own unlock ends. Objects of this class are made at load time only
// (static storage), which registers them with the fork handlers.
class ForkSafeMutex {
   public:
    ForkSafeMutex();
    ForkSafeMutex(const ForkSafeMutex&) = delete;
    ForkSafeMutex& operator=(const ForkSafeMutex&) = delete;

    void lock();
    void unlock();

    // The fork handlers' steps; deadline is on CLOCK_MONOTONIC.
    void take_before_fork(const timespec& deadline);
    void release_in_parent();
    void reset_in_child();

   private:
    bool held_by_this_thread() const;

    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    // The thread inside lock() .. unlock(), so that a fork from inside a
    // hold (a provider's start-up code) does not wait for itself.
    std::atomic<pthread_t> holder_{};
    std::atomic<bool> holder_known_{false};
    // Taken by the prepare handler; read by the same thread's parent
    // handler, written only while the mutex is held.
    bool taken_for_fork_ = false;
};

}  // namespace wox_backend
