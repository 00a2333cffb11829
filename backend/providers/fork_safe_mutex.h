// A mutex of the back end that no fork leaves held in the child.
#pragma once

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>

namespace wox_backend {

// Before a fork, the forking thread waits (for at most a second, all such
// mutexes together) until it can take each one that another thread holds,
// so that the child inherits what that thread was doing (opening a
// provider) finished; the parent then releases them. In the child every
// mutex is free but one the forking thread held itself (a fork from a
// provider's start-up code), which its own unlock ends.
//
// The C library skips the fork handlers of a library loaded while a fork
// is under way (the core is loaded while the forking thread waits in the
// entry library's handler). Such a child is recognised at its first lock,
// where its mutexes are freed before any thread takes one.
//
// A hold that another thread had at the fork is abandoned in the child:
// that thread's work stopped halfway. The next holder learns it once
// (take_abandoned()).
//
// Objects of this class are made at load time only (static storage),
// which registers them with the fork handlers.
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

    // The fork handlers' steps; deadline is on CLOCK_MONOTONIC.
    void take_before_fork(const timespec& deadline);
    void release_in_parent();
    void free_in_child();

   private:
    bool held_by_this_thread() const;

    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    // The thread inside lock() .. unlock() (its token, 0 for none), so that
    // a fork from inside a hold does not wait for itself.
    std::atomic<uint64_t> holder_{0};
    // Taken by the prepare handler; read by the same thread's parent
    // handler, written only while the mutex is held.
    bool taken_for_fork_ = false;
    // Set in a child that freed another thread's hold; read by the holder.
    bool abandoned_ = false;
};

// Calls `call` marked as inside the dynamic loader (opening or closing a
// library, or walking the loaded objects), for the holder of a mutex whose
// work a fork may stop there: such a child holds objects half relocated or
// initialised, or the loader's walk lock, and must open no more libraries.
extern bool inside_dynamic_loader;
template <class Call>
auto in_dynamic_loader(Call call) {
    inside_dynamic_loader = true;
    auto result = call();
    inside_dynamic_loader = false;
    return result;
}

// Whether the dynamic loader is in the middle of opening or closing a
// library. In a child whose fork stopped another thread there, it stays
// so: a further dlopen would end the process with the loader's assertion.
bool dynamic_loader_mid_change();

}  // namespace wox_backend
