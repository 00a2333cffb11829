// The spin lock and the slot fill that every entry stub's slow path runs.
#include <pthread.h>

#include "wox_entry_protocol.h"
#include "loader_internal.h"

namespace {

// 0 free, 1 held. Not recursive; no owner is part of the lock itself.
std::atomic<int> wox_sdl_locker{0};

// The thread that last took the lock, cleared before it is released: only
// that thread can find itself here, which is all the fork handlers ask.
std::atomic<pthread_t> lock_holder{};

// The thread that holds the lock for a slot fill, so that a nested fill on
// that thread (an exit handler or back-end start-up code calling an entry
// whose slot is still empty) fails like an unknown name instead of spinning
// forever.
std::atomic<pthread_t> fill_owner{};
std::atomic<bool> fill_owned{false};

void* resolve(int kind, const char* name, unsigned index) {
    switch (kind) {
        case WOX_RESOLVE_SYCL: return wox_sdl_load_sycl_function(name, index);
        case WOX_RESOLVE_CDFT: return wox_sdl_load_cdft_function(name);
        case WOX_RESOLVE_CDFT_CORE: return wox_sdl_load_cdft_core_function(name);
        default: return wox_sdl_load_function(name);
    }
}

bool this_thread_fills() {
    return fill_owned.load(std::memory_order_acquire) &&
           pthread_equal(fill_owner.load(std::memory_order_relaxed), pthread_self());
}

// A child gets a copy of the lock word but only the forking thread, so the
// lock is taken around fork: a load in progress on another thread ends
// first, and the child starts with the lock free and the dynamic loader
// idle. A fork by the holder itself (from inside a fill) leaves the lock
// alone: waiting would never end, and the child's copy of the holder
// releases it as the parent does.
thread_local bool lock_taken_for_fork = false;

void take_lock_before_fork() {
    lock_taken_for_fork = !pthread_equal(lock_holder.load(std::memory_order_relaxed), pthread_self());
    if (lock_taken_for_fork) wox_sdl_lock();
}

void release_lock_after_fork() {
    if (!lock_taken_for_fork) return;
    lock_taken_for_fork = false;
    wox_sdl_unlock();
}

__attribute__((constructor)) void register_fork_handlers() {
    pthread_atfork(take_lock_before_fork, release_lock_after_fork, release_lock_after_fork);
}

}  // namespace

extern "C" {

WOX_API volatile int* wox_sdl_lock(void) {
    for (;;) {
        int expected = 0;
        if (wox_sdl_locker.compare_exchange_strong(expected, 1, std::memory_order_acquire)) break;
        // Spin-wait hint: the waiting threads leave the lock's cache line
        // and the core to the thread that holds it.
        __builtin_ia32_pause();
    }
    lock_holder.store(pthread_self(), std::memory_order_relaxed);
    return reinterpret_cast<volatile int*>(&wox_sdl_locker);
}

WOX_API int wox_sdl_unlock(void) {
    lock_holder.store(pthread_t{}, std::memory_order_relaxed);
    wox_sdl_locker.store(0, std::memory_order_release);
    return 0;
}

// Called by the assembly fill routines with every argument register saved.
// Returns the slot as read again after the fill.
WOX_HIDDEN void* wox_fill_slot(void** slot, const char* name, int kind, unsigned index) {
    std::atomic_ref<void*> cell(*slot);
    if (this_thread_fills()) {
        wox::wox_report_missing_function(name);
        return cell.load(std::memory_order_acquire);
    }
    wox_sdl_lock();
    fill_owner.store(pthread_self(), std::memory_order_relaxed);
    fill_owned.store(true, std::memory_order_release);
    void* address = resolve(kind, name, index);
    cell.store(address, std::memory_order_release);
    fill_owned.store(false, std::memory_order_release);
    wox_sdl_unlock();
    return cell.load(std::memory_order_acquire);
}

}  // extern "C"
