// The spin lock and the slot fill that every entry stub's slow path runs.
#include <pthread.h>

#include <cstdint>

#include "fork_held_lock.h"
#include "global_scope_flag.h"
#include "loader_internal.h"
#include "wox_entry_protocol.h"

namespace {

// The lock word and the token of the thread that holds it share one 8-byte
// word: the low half is the lock word (0 free, 1 held), the high half the
// holder's token. Taking the lock and recording its holder are one
// compare-and-exchange. The lock is free whenever the low half is 0, so that
// a 32-bit store of 0 through the address wox_sdl_lock returns frees it.
constexpr uint64_t kLockHalf = 0xffffffff;
constexpr uint64_t held_by(uint32_t token) { return 1 | uint64_t{token} << 32; }
constexpr bool is_held(uint64_t word) { return (word & kLockHalf) != 0; }

class SpinWord {
   public:
    bool try_take(uint32_t token) {
        uint64_t word = word_.load(std::memory_order_relaxed);
        return !is_held(word) &&
               word_.compare_exchange_strong(word, held_by(token), std::memory_order_acquire, std::memory_order_relaxed);
    }
    // Clears the lock only when `token` holds it.
    bool release(uint32_t token) {
        uint64_t held = held_by(token);
        return token != 0 &&
               word_.compare_exchange_strong(held, 0, std::memory_order_release, std::memory_order_relaxed);
    }
    uint32_t holder() const {
        const uint64_t word = word_.load(std::memory_order_acquire);
        return is_held(word) ? static_cast<uint32_t>(word >> 32) : 0;
    }
    bool held() const { return is_held(word_.load(std::memory_order_acquire)); }
    // Frees the lock, whoever holds it.
    void reset() { word_.store(0, std::memory_order_release); }
    // The lock word is the low half (x86-64 is little-endian).
    volatile int* lock_word() { return reinterpret_cast<volatile int*>(&word_); }

   private:
    std::atomic<uint64_t> word_{0};
};

// Fork. The child has only the forking thread, and a fill that another
// thread had in progress stops there, possibly halfway through the dynamic
// loader's dlopen. So the lock is held across a fork (fork_held_lock.h):
// the child inherits the fills finished, and no fill starts in between.
// The hold is the forking thread's for the fork only: its own first calls
// from the program's fork handlers fill under it, and its wox_sdl_lock
// makes it the program's. A fork from inside a hold of the forking
// thread's own leaves the lock alone. In the child a lock held by any
// other thread is freed: that thread's fill is abandoned and its slot
// stays empty.
__attribute__((init_priority(102))) wox_process::ForkHeldLock<SpinWord> wox_sdl_locker;

// What a thread knows of the lock: its token (wox_process) and flags kept
// beside it in the thread's own state, which reading makes no system call
// and allocates nothing (the fork steps read it, possibly in a signal
// handler); the forking thread keeps it in the child, and the function run
// when the thread ends receives it. Without thread-specific data no flags
// are kept: the lock is then a plain spin lock that leaves cancellation
// alone, and a nested fill spins.
struct ThreadLockState {
    uint32_t token;
    // From this thread's wox_sdl_lock to its own wox_sdl_unlock, whoever
    // cleared the word in between; the cancellation state to restore then.
    bool took_lock;
    bool cancel_was_disabled;
    // Inside a slot fill.
    bool filling;
};

constexpr uint32_t kTookLock = 1;
constexpr uint32_t kCancelWasDisabled = 2;
constexpr uint32_t kFilling = 4;

ThreadLockState lock_state(const wox_process::ThreadState& thread) {
    return {thread.token, (thread.flags & kTookLock) != 0, (thread.flags & kCancelWasDisabled) != 0,
            (thread.flags & kFilling) != 0};
}

// Without giving the thread a token: 0 before its first lock.
ThreadLockState state_of_this_thread() { return lock_state(wox_process::peek_this_thread()); }

void keep_state_of_this_thread(const ThreadLockState& state) {
    wox_process::keep_this_thread({state.token, (state.took_lock ? kTookLock : 0) |
                                                    (state.cancel_was_disabled ? kCancelWasDisabled : 0) |
                                                    (state.filling ? kFilling : 0)});
}

void set_filling(bool filling) {
    ThreadLockState me = state_of_this_thread();
    me.filling = filling;
    keep_state_of_this_thread(me);
}

bool holds_lock(uint32_t token) { return token != 0 && wox_sdl_locker.primitive().holder() == token; }

// Run when a thread that has taken the lock ends, also with pthread_exit
// from an exit handler that runs under the lock: its own hold is released.
void release_lock_of_ending_thread(wox_process::ThreadState thread) {
    if (holds_lock(thread.token)) wox_sdl_locker.release(thread.token);
}

void* resolve(int kind, const char* name, unsigned index) {
    switch (kind) {
        case WOX_RESOLVE_SYCL: return wox_sdl_load_sycl_function(name, index);
        case WOX_RESOLVE_CDFT: return wox_sdl_load_cdft_function(name);
        case WOX_RESOLVE_CDFT_CORE: return wox_sdl_load_cdft_core_function(name);
        default: return wox_sdl_load_function(name);
    }
}

// Ahead of the library's other constructors but the process state's.
__attribute__((constructor(102))) void prepare_lock() {
    wox_process::call_when_a_thread_ends(release_lock_of_ending_thread);
    wox_process::handle_forks();
}

}  // namespace

extern "C" {

WOX_API volatile int* wox_sdl_lock(void) {
    ThreadLockState me = lock_state(wox_process::this_thread());
    // Cancellation waits while the lock is held, so that no cancelled thread
    // leaves it held for ever. The state to restore is the one from before
    // this thread's first lock that its own unlock has not yet ended.
    if (wox_process::keeps_thread_state()) {
        int cancel_state = PTHREAD_CANCEL_ENABLE;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel_state);
        if (!me.took_lock) me.cancel_was_disabled = cancel_state == PTHREAD_CANCEL_DISABLE;
    }
    wox_sdl_locker.repair_if_forked();
    for (bool waiting = false; !wox_sdl_locker.primitive().try_take(me.token); waiting = true) {
        // The holder may be inside an open that waits for this thread's
        // mark in the dynamic loader, which a forked child's thread may have
        // inherited (global_scope_flag.h).
        if (!waiting) wox_process::clear_inherited_global_scope_flag();
        // The hold this thread took for a fork becomes the program's.
        if (wox_sdl_locker.take_over_fork_hold(me.token)) break;
        // While a fork waits for the lock or holds it, the waiting threads
        // block; otherwise they spin, with a hint that leaves the lock's
        // cache line and the core to the thread that holds it.
        wox_sdl_locker.wait_for_fork(me.token);
        __builtin_ia32_pause();
    }
    wox_sdl_locker.record(wox_process::this_worker());
    me.took_lock = true;
    keep_state_of_this_thread(me);
    return wox_sdl_locker.primitive().lock_word();
}

WOX_API int wox_sdl_unlock(void) {
    ThreadLockState me = state_of_this_thread();
    // A thread that took the lock clears only its own hold: another thread
    // may have released it meanwhile and a third taken it. Any other thread
    // may release the lock, whoever holds it.
    if (holds_lock(me.token)) {
        wox_sdl_locker.release(me.token);
    } else if (!me.took_lock) {
        wox_sdl_locker.primitive().reset();
    }
    if (me.took_lock) {
        me.took_lock = false;
        keep_state_of_this_thread(me);
        pthread_setcancelstate(me.cancel_was_disabled ? PTHREAD_CANCEL_DISABLE : PTHREAD_CANCEL_ENABLE, nullptr);
    }
    return 0;
}

// Called by the assembly fill routines with every argument register saved.
// Returns the slot as read again after the fill. A fill nested in a fill of
// the same thread, or on a thread that holds the lock (an exit handler or
// back-end start-up code calling an entry whose slot is still empty), fails
// like an unknown name instead of spinning for ever; a thread that holds
// it for a fork fills under that hold.
WOX_HIDDEN void* wox_fill_slot(void** slot, const char* name, int kind, unsigned index) {
    std::atomic_ref<void*> cell(*slot);
    const ThreadLockState me = state_of_this_thread();
    const bool fork_hold = wox_sdl_locker.holds_for_fork(me.token);
    if (me.filling || (holds_lock(me.token) && !fork_hold)) {
        wox::wox_report_missing_function(name);
        return cell.load(std::memory_order_acquire);
    }
    if (!fork_hold) wox_sdl_lock();
    set_filling(true);
    void* address = resolve(kind, name, index);
    cell.store(address, std::memory_order_release);
    set_filling(false);
    if (!fork_hold) wox_sdl_unlock();
    return cell.load(std::memory_order_acquire);
}

}  // extern "C"
