#include "fork_safe_mutex.h"

namespace wox_backend {

namespace {

// Taken by no thread that exists: the mutex is locked, its holder not yet
// recorded.
constexpr uint32_t kHolderUnknown = ~uint32_t{0};

}  // namespace

const wox_process::ForkLockSteps ForkSafeMutex::kForkSteps = {take_before_fork, release_in_parent, free_in_child};

ForkSafeMutex::ForkSafeMutex() { wox_process::register_fork_lock(this, &kForkSteps); }

void ForkSafeMutex::lock() {
    if (!wox_process::this_process_is_sound()) [[unlikely]]
        wox_process::make_this_process_sound();
    while (fork_waiting_.load(std::memory_order_relaxed)) [[unlikely]]
        wox_process::ForkDeadline::pause();
    pthread_mutex_lock(&mutex_);
    holder_.store(wox_process::this_thread().token, std::memory_order_relaxed);
}

void ForkSafeMutex::unlock() {
    holder_.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&mutex_);
}

bool ForkSafeMutex::take_abandoned() {
    const bool abandoned = abandoned_;
    abandoned_ = false;
    return abandoned;
}

void ForkSafeMutex::take_before_fork(void* self, const wox_process::ForkDeadline& deadline) {
    auto& mutex = *static_cast<ForkSafeMutex*>(self);
    const uint32_t token = wox_process::this_thread().token;
    if (mutex.holder_.load(std::memory_order_relaxed) == token) return;
    mutex.fork_waiting_.store(true, std::memory_order_relaxed);
    const bool taken = deadline.wait_until([&] { return pthread_mutex_trylock(&mutex.mutex_) == 0; });
    mutex.fork_waiting_.store(false, std::memory_order_relaxed);
    if (!taken) return;
    mutex.holder_.store(token, std::memory_order_relaxed);
    mutex.taken_for_fork_by_.store(token, std::memory_order_relaxed);
}

// Only the thread whose prepare step took the mutex releases it: a thread
// whose wait ran out must not end another forking thread's hold.
void ForkSafeMutex::release_in_parent(void* self) {
    auto& mutex = *static_cast<ForkSafeMutex*>(self);
    const uint32_t token = wox_process::peek_this_thread().token;
    uint32_t taker = token;
    if (token != 0 && mutex.taken_for_fork_by_.compare_exchange_strong(taker, 0, std::memory_order_relaxed))
        mutex.unlock();
}

uint32_t ForkSafeMutex::free_in_child(void* self) {
    auto& mutex = *static_cast<ForkSafeMutex*>(self);
    const uint32_t token = wox_process::peek_this_thread().token;
    const uint32_t holder = mutex.holder_.load(std::memory_order_relaxed);
    const uint32_t taker = mutex.taken_for_fork_by_.exchange(0, std::memory_order_relaxed);
    mutex.fork_waiting_.store(false, std::memory_order_relaxed);  // another thread's fork, in its wait
    if (token != 0 && holder == token) {
        // The forking thread's own hold stays; one its prepare step took ends.
        if (taker == token) mutex.unlock();
        return 0;
    }
    if (pthread_mutex_trylock(&mutex.mutex_) == 0) {
        pthread_mutex_unlock(&mutex.mutex_);
        return 0;
    }
    // Held by a thread this process does not have: doing its work halfway,
    // unless another forking thread had taken it for its own fork.
    mutex.holder_.store(0, std::memory_order_relaxed);
    pthread_mutex_init(&mutex.mutex_, nullptr);
    if (taker != 0) return 0;
    mutex.abandoned_ = true;
    return holder != 0 ? holder : kHolderUnknown;
}

}  // namespace wox_backend
