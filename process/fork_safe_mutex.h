// A mutex that no fork leaves held in the child (fork_held_lock.h), for the
// back end's locks: the provider lock, the memory record, the version
// record.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "fork_held_lock.h"

namespace wox_process {

// A pthread mutex as the primitive of a fork-held lock.
class MutexPrimitive {
   public:
    void take(uint32_t token) {
        pthread_mutex_lock(&mutex_);
        holder_.store(token, std::memory_order_relaxed);
    }
    bool try_take(uint32_t token) {
        if (pthread_mutex_trylock(&mutex_) != 0) return false;
        holder_.store(token, std::memory_order_relaxed);
        return true;
    }
    void release(uint32_t) {
        holder_.store(0, std::memory_order_relaxed);
        pthread_mutex_unlock(&mutex_);
    }
    uint32_t holder() const { return holder_.load(std::memory_order_relaxed); }
    bool held() {
        if (pthread_mutex_trylock(&mutex_) != 0) return true;
        pthread_mutex_unlock(&mutex_);
        return false;
    }
    void reset() {
        holder_.store(0, std::memory_order_relaxed);
        pthread_mutex_init(&mutex_, nullptr);
    }

   private:
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    // The token of the thread inside its hold, 0 for none, so that a fork
    // from inside a hold does not wait for itself.
    std::atomic<uint32_t> holder_{0};
};

using ForkSafeMutex = ForkHeldLock<MutexPrimitive>;

}  // namespace wox_process
