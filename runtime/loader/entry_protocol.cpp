// The spin lock and the slot fill that every entry stub's slow path runs.
#include <pthread.h>

#include <cstdint>

#include "fork_state.h"
#include "loader_internal.h"
#include "wox_entry_protocol.h"

namespace {

// The lock word and the token of the thread that holds it share one 8-byte
// word: the low half is the lock word (0 free, 1 held), the high half the
// holder's token. Taking the lock and recording its holder are one
// compare-and-exchange. The lock is free whenever the low half is 0, so that
// a 32-bit store of 0 through the address wox_sdl_lock returns frees it.
std::atomic<uint64_t> wox_sdl_locker{0};

constexpr uint64_t kLockHalf = 0xffffffff;
constexpr uint64_t held_by(uint32_t token) { return 1 | uint64_t{token} << 32; }
constexpr bool is_held(uint64_t word) { return (word & kLockHalf) != 0; }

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

bool holds_lock(uint32_t token) {
    return token != 0 && wox_sdl_locker.load(std::memory_order_acquire) == held_by(token);
}

// Clears the lock only when the given token holds it.
bool release_hold_of(uint32_t token) {
    uint64_t held = held_by(token);
    return token != 0 &&
           wox_sdl_locker.compare_exchange_strong(held, 0, std::memory_order_release, std::memory_order_relaxed);
}

// Run when a thread that has taken the lock ends, also with pthread_exit
// from an exit handler that runs under the lock: its own hold is released.
void release_lock_of_ending_thread(wox_process::ThreadState thread) {
    if (holds_lock(thread.token)) release_hold_of(thread.token);
}

void* resolve(int kind, const char* name, unsigned index) {
    switch (kind) {
        case WOX_RESOLVE_SYCL: return wox_sdl_load_sycl_function(name, index);
        case WOX_RESOLVE_CDFT: return wox_sdl_load_cdft_function(name);
        case WOX_RESOLVE_CDFT_CORE: return wox_sdl_load_cdft_core_function(name);
        default: return wox_sdl_load_function(name);
    }
}

// Fork. The child has only the forking thread, and a fill that another
// thread had in progress stops there, possibly halfway through the dynamic
// loader's dlopen. So before a fork the forking thread takes the lock
// (within the fork's bounded wait, wox_process), and holds it until the
// fork is over in each process: the child inherits the fills finished, and
// no fill starts in between. The hold is the forking thread's for the
// fork only: its own first calls from the program's fork handlers fill
// under it, and its wox_sdl_lock makes it the program's. A fork from inside
// a hold of the forking thread's own leaves the lock alone.
std::atomic<uint32_t> fork_holder{0};
// A fork waiting for the lock takes it next: other threads that find it
// held wait until then (wox_sdl_lock).
std::atomic<bool> fork_waiting{false};

bool tried_to_take(uint32_t token) {
    uint64_t word = wox_sdl_locker.load(std::memory_order_relaxed);
    return !is_held(word) && wox_sdl_locker.compare_exchange_strong(word, held_by(token), std::memory_order_acquire,
                                                                    std::memory_order_relaxed);
}

bool holds_for_fork(uint32_t token) {
    return token != 0 && fork_holder.load(std::memory_order_relaxed) == token && holds_lock(token);
}

void take_before_fork(void*, const wox_process::ForkDeadline& deadline) {
    const uint32_t token = wox_process::this_thread().token;
    if (holds_lock(token)) return;
    fork_waiting.store(true, std::memory_order_relaxed);
    if (deadline.wait_until([&] { return tried_to_take(token); })) fork_holder.store(token, std::memory_order_relaxed);
    fork_waiting.store(false, std::memory_order_relaxed);
}

void release_in_parent(void*) {
    uint32_t token = state_of_this_thread().token;
    if (token != 0 && fork_holder.compare_exchange_strong(token, 0, std::memory_order_relaxed))
        release_hold_of(token);
}

// The forking thread keeps a lock it holds and finishes its fill in the
// child as in the parent; a hold it took for the fork ends. A lock held by
// any other thread is freed: that thread does not exist here, its fill is
// abandoned and its slot stays empty.
uint32_t free_in_child(void*) {
    const uint32_t token = state_of_this_thread().token;
    const uint32_t for_fork = fork_holder.exchange(0, std::memory_order_relaxed);
    fork_waiting.store(false, std::memory_order_relaxed);  // another thread's fork, in its wait
    const uint64_t word = wox_sdl_locker.load(std::memory_order_acquire);
    if (!is_held(word)) return 0;
    const auto holder = static_cast<uint32_t>(word >> 32);
    if (token != 0 && holder == token) {
        if (for_fork == token) release_hold_of(token);
        return 0;
    }
    wox_sdl_locker.store(0, std::memory_order_release);
    return holder != 0 && holder != for_fork ? holder : 0;
}

const wox_process::ForkLockSteps kForkSteps = {take_before_fork, release_in_parent, free_in_child};

// Ahead of the library's other constructors but the process state's.
__attribute__((constructor(102))) void prepare_lock() {
    wox_process::call_when_a_thread_ends(release_lock_of_ending_thread);
    wox_process::register_fork_lock(&wox_sdl_locker, &kForkSteps);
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
    const uint64_t mine = held_by(me.token);
    bool fork_checked = false;
    uint64_t expected = 0;
    while (!wox_sdl_locker.compare_exchange_strong(expected, mine, std::memory_order_acquire,
                                                   std::memory_order_relaxed)) {
        if (!is_held(expected)) continue;  // free, with a stale high half: try again with it
        // The hold this thread took for a fork becomes the program's.
        uint32_t for_fork = me.token;
        if (expected == mine && fork_holder.compare_exchange_strong(for_fork, 0, std::memory_order_relaxed)) break;
        if (!fork_checked && expected != mine) {
            // At most once per wait: a fork handler registered before this
            // library, in a child whose own handlers have not yet run, finds
            // the lock of a thread the child does not have.
            fork_checked = true;
            if (!wox_process::this_process_is_sound()) wox_process::make_this_process_sound();
        }
        // Spin-wait hint: the waiting threads leave the lock's cache line
        // and the core to the thread that holds it, and to a fork waiting
        // for it.
        do __builtin_ia32_pause();
        while (fork_waiting.load(std::memory_order_relaxed));
        expected = 0;
    }
    me.took_lock = true;
    keep_state_of_this_thread(me);
    // The lock word is the low half (x86-64 is little-endian).
    return reinterpret_cast<volatile int*>(&wox_sdl_locker);
}

WOX_API int wox_sdl_unlock(void) {
    ThreadLockState me = state_of_this_thread();
    // A thread that took the lock clears only its own hold: another thread
    // may have released it meanwhile and a third taken it. Any other thread
    // may release the lock, whoever holds it.
    if (!release_hold_of(me.token) && !me.took_lock) wox_sdl_locker.store(0, std::memory_order_release);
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
    const bool fork_hold = holds_for_fork(me.token);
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
