#include "fork_safe_mutex.h"

#include <time.h>

namespace wox_backend {

namespace {

constexpr int kMaxMutexes = 8;
constexpr long kForkWaitSeconds = 1;

// Written while the core's static objects are made, which a fork from
// another thread may meet halfway: a mutex counts once it is whole.
std::atomic<ForkSafeMutex*> registered[kMaxMutexes];
std::atomic<int> registered_count{0};

template <class Step>
void for_each_registered(Step step) {
    const int count = registered_count.load(std::memory_order_acquire);
    for (int index = 0; index < count; ++index) step(*registered[index].load(std::memory_order_relaxed));
}

void take_all_before_fork() {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += kForkWaitSeconds;
    for_each_registered([&](ForkSafeMutex& mutex) { mutex.take_before_fork(deadline); });
}

void release_all_in_parent() {
    for_each_registered([](ForkSafeMutex& mutex) { mutex.release_in_parent(); });
}

void reset_all_in_child() {
    for_each_registered([](ForkSafeMutex& mutex) { mutex.reset_in_child(); });
}

__attribute__((constructor)) void register_fork_handlers() {
    pthread_atfork(take_all_before_fork, release_all_in_parent, reset_all_in_child);
}

}  // namespace

ForkSafeMutex::ForkSafeMutex() {
    const int index = registered_count.load(std::memory_order_relaxed);
    if (index == kMaxMutexes) return;
    registered[index].store(this, std::memory_order_relaxed);
    registered_count.store(index + 1, std::memory_order_release);
}

void ForkSafeMutex::lock() {
    pthread_mutex_lock(&mutex_);
    holder_.store(pthread_self(), std::memory_order_relaxed);
    holder_known_.store(true, std::memory_order_release);
}

void ForkSafeMutex::unlock() {
    holder_known_.store(false, std::memory_order_relaxed);
    pthread_mutex_unlock(&mutex_);
}

bool ForkSafeMutex::held_by_this_thread() const {
    return holder_known_.load(std::memory_order_acquire) &&
           pthread_equal(holder_.load(std::memory_order_relaxed), pthread_self());
}

void ForkSafeMutex::take_before_fork(const timespec& deadline) {
    if (held_by_this_thread()) return;
    // Polled, as the entry library's lock is before a fork: a timed lock
    // would serve as well, but the thread sanitizer does not see it.
    const timespec poll = {0, 100'000};
    while (pthread_mutex_trylock(&mutex_) != 0) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
            return;
        nanosleep(&poll, nullptr);
    }
    holder_.store(pthread_self(), std::memory_order_relaxed);
    holder_known_.store(true, std::memory_order_release);
    taken_for_fork_ = true;
}

// Only the thread whose prepare handler took the mutex releases it: a
// thread whose wait ran out must not end another forking thread's hold.
void ForkSafeMutex::release_in_parent() {
    if (!taken_for_fork_ || !held_by_this_thread()) return;
    taken_for_fork_ = false;
    unlock();
}

void ForkSafeMutex::reset_in_child() {
    const bool own_hold = held_by_this_thread() && !taken_for_fork_;
    taken_for_fork_ = false;
    if (!own_hold) holder_known_.store(false, std::memory_order_relaxed);
    pthread_mutex_init(&mutex_, nullptr);
    if (own_hold) pthread_mutex_lock(&mutex_);
}

}  // namespace wox_backend
