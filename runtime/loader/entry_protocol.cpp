// The spin lock and the slot fill that every entry stub's slow path runs.
#include <pthread.h>
#include <unistd.h>

#include <cstdint>

#include "wox_entry_protocol.h"
#include "loader_internal.h"

namespace {

// The lock word and the kernel thread id of the thread that holds it share
// one 8-byte word: the low half is the lock word (0 free, 1 held), the high
// half the holder. Taking the lock and recording its holder are then one
// compare-and-exchange, and releasing clears both with one store, so no
// signal handler or fork ever finds the lock held by no known thread.
std::atomic<uint64_t> wox_sdl_locker{0};

constexpr uint64_t held_by(pid_t thread) { return 1 | uint64_t{static_cast<uint32_t>(thread)} << 32; }
pid_t holder_of(uint64_t state) { return static_cast<pid_t>(state >> 32); }
bool held_by_this_thread() { return holder_of(wox_sdl_locker.load(std::memory_order_acquire)) == gettid(); }

// The holder's cancellation state from before it took the lock: written
// and read only by the holder. Cancellation stays disabled while the lock is
// held, so that no cancelled thread leaves it held for ever.
int holder_cancel_state = PTHREAD_CANCEL_ENABLE;

// Set while a thread holds the lock, so that a thread ending with
// pthread_exit (from an exit handler that runs under the lock) releases it.
pthread_key_t held_lock_key;
bool held_lock_key_made = false;

void release_lock_of_ending_thread(void*) {
    if (held_by_this_thread()) wox_sdl_locker.store(0, std::memory_order_release);
}

void* resolve(int kind, const char* name, unsigned index) {
    switch (kind) {
        case WOX_RESOLVE_SYCL: return wox_sdl_load_sycl_function(name, index);
        case WOX_RESOLVE_CDFT: return wox_sdl_load_cdft_function(name);
        case WOX_RESOLVE_CDFT_CORE: return wox_sdl_load_cdft_core_function(name);
        default: return wox_sdl_load_function(name);
    }
}

// Fork never waits for the lock: a fork handler that blocks can deadlock
// with other libraries' handlers and with the loading thread. The child
// has only the forking thread. When that thread held the lock (it forked
// from inside a fill) it keeps it under its new id and releases it as the
// parent does; a fill that another thread had in progress is abandoned,
// its slot stays empty and the child's next first call loads again.
std::atomic<pid_t> forking_thread{0};

void note_forking_thread() { forking_thread.store(gettid(), std::memory_order_relaxed); }

void free_lock_in_child() {
    const uint64_t state = wox_sdl_locker.load(std::memory_order_relaxed);
    if (state == 0) return;
    if (holder_of(state) == forking_thread.load(std::memory_order_relaxed)) {
        wox_sdl_locker.store(held_by(gettid()), std::memory_order_relaxed);
        return;
    }
    wox_sdl_locker.store(0, std::memory_order_release);
}

__attribute__((constructor)) void prepare_lock() {
    held_lock_key_made = pthread_key_create(&held_lock_key, release_lock_of_ending_thread) == 0;
    pthread_atfork(note_forking_thread, nullptr, free_lock_in_child);
}

// A library opened with dlopen may be closed again: no thread may then call
// a destructor that was unmapped with it.
__attribute__((destructor)) void retire_lock_key() {
    if (held_lock_key_made) pthread_key_delete(held_lock_key);
}

}  // namespace

extern "C" {

WOX_API volatile int* wox_sdl_lock(void) {
    int cancel_state = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel_state);
    const uint64_t mine = held_by(gettid());
    for (;;) {
        uint64_t expected = 0;
        if (wox_sdl_locker.compare_exchange_strong(expected, mine, std::memory_order_acquire)) break;
        // Spin-wait hint: the waiting threads leave the lock's cache line
        // and the core to the thread that holds it.
        __builtin_ia32_pause();
    }
    holder_cancel_state = cancel_state;
    if (held_lock_key_made) pthread_setspecific(held_lock_key, &wox_sdl_locker);
    // The lock word is the low half (x86-64 is little-endian).
    return reinterpret_cast<volatile int*>(&wox_sdl_locker);
}

WOX_API int wox_sdl_unlock(void) {
    // Any thread may release the lock; only the holder's own state is restored.
    const bool holder = held_by_this_thread();
    const int cancel_state = holder ? holder_cancel_state : PTHREAD_CANCEL_ENABLE;
    if (holder && held_lock_key_made) pthread_setspecific(held_lock_key, nullptr);
    wox_sdl_locker.store(0, std::memory_order_release);
    if (holder) pthread_setcancelstate(cancel_state, nullptr);
    return 0;
}

// Called by the assembly fill routines with every argument register saved.
// Returns the slot as read again after the fill. A fill nested on the
// thread that holds the lock (an exit handler or back-end start-up code
// calling an entry whose slot is still empty) fails like an unknown name
// instead of spinning for ever.
WOX_HIDDEN void* wox_fill_slot(void** slot, const char* name, int kind, unsigned index) {
    std::atomic_ref<void*> cell(*slot);
    if (held_by_this_thread()) {
        wox::wox_report_missing_function(name);
        return cell.load(std::memory_order_acquire);
    }
    wox_sdl_lock();
    void* address = resolve(kind, name, index);
    cell.store(address, std::memory_order_release);
    wox_sdl_unlock();
    return cell.load(std::memory_order_acquire);
}

}  // extern "C"
