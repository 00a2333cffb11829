// The spin lock and the slot fill that every entry stub's slow path runs.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "wox_entry_protocol.h"
#include "loader_internal.h"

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

// What a thread knows of the lock. It is kept as the value of the thread's
// own key, in the thread's descriptor: reading it makes no system call and
// allocates nothing (the fork handlers read it, possibly in a signal
// handler), the forking thread keeps it in the child, and the destructor
// that runs when the thread ends receives it. Without a key (every key of
// the process taken before this library was loaded) no thread keeps a state:
// the lock is then a plain spin lock that leaves cancellation alone, and a
// nested fill spins.
struct ThreadLockState {
    // The thread's number in the lock word, never 0; given at its first
    // lock from a process-wide count, so that no two threads of a process
    // (nor a forked child's new threads and its parent's) share one.
    uint32_t token;
    // From this thread's wox_sdl_lock to its own wox_sdl_unlock, whoever
    // cleared the word in between; the cancellation state to restore then.
    bool took_lock;
    bool cancel_was_disabled;
    // Inside a slot fill.
    bool filling;
};

// The key's value: the token in the low half, the flags above it; null
// before the thread's first lock.
constexpr uint64_t kTookLock = uint64_t{1} << 32;
constexpr uint64_t kCancelWasDisabled = uint64_t{1} << 33;
constexpr uint64_t kFilling = uint64_t{1} << 34;

pthread_key_t thread_lock_key;
bool thread_lock_key_made = false;

ThreadLockState state_of_this_thread() {
    if (!thread_lock_key_made) return {};
    const uint64_t value = reinterpret_cast<uintptr_t>(pthread_getspecific(thread_lock_key));
    return {static_cast<uint32_t>(value), (value & kTookLock) != 0, (value & kCancelWasDisabled) != 0,
            (value & kFilling) != 0};
}

void keep_state_of_this_thread(const ThreadLockState& state) {
    if (!thread_lock_key_made) return;
    const uint64_t value = state.token | (state.took_lock ? kTookLock : 0) |
                           (state.cancel_was_disabled ? kCancelWasDisabled : 0) | (state.filling ? kFilling : 0);
    pthread_setspecific(thread_lock_key, reinterpret_cast<void*>(value));
}

std::atomic<uint32_t> last_token{0};

uint32_t new_token() {
    uint32_t token;
    do token = last_token.fetch_add(1, std::memory_order_relaxed) + 1;
    while (token == 0);
    return token;
}

void set_filling(bool filling) {
    ThreadLockState me = state_of_this_thread();
    me.filling = filling;
    keep_state_of_this_thread(me);
}

bool holds_lock(uint32_t token) {
    return token != 0 && wox_sdl_locker.load(std::memory_order_acquire) == held_by(token);
}

bool held_by_another_thread(uint32_t token) {
    const uint64_t word = wox_sdl_locker.load(std::memory_order_acquire);
    return is_held(word) && (token == 0 || word != held_by(token));
}

// Clears the lock only when the given token holds it.
bool release_hold_of(uint32_t token) {
    uint64_t held = held_by(token);
    return token != 0 &&
           wox_sdl_locker.compare_exchange_strong(held, 0, std::memory_order_release, std::memory_order_relaxed);
}

// Run when a thread that has taken the lock ends, also with pthread_exit
// from an exit handler that runs under the lock: its own hold is released.
void release_lock_of_ending_thread(void* state) {
    const auto token = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(state));
    if (holds_lock(token)) release_hold_of(token);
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
// loader's dlopen. So the prepare handler first waits, for a bounded time,
// until no other thread holds the lock: in the ordinary case the child then
// inherits a finished load. A fork handler that blocked for ever could
// deadlock with the loading thread (a back end's own fork handler may hold
// what that thread's start-up code needs), hence the bound; the wait never
// concerns a fill of the forking thread itself.
constexpr long kForkWaitNanoseconds = 1'000'000'000;
constexpr long kForkPollNanoseconds = 100'000;

// Threads between their prepare handler and their parent handler, and the
// process they fork. The child copies both while its child handler has not
// yet run, under a process id of its own.
std::atomic<int> forks_in_progress{0};
std::atomic<pid_t> forking_process{0};

long nanoseconds_since(const timespec& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1'000'000'000L + (now.tv_nsec - start.tv_nsec);
}

void wait_for_other_fill_before_fork() {
    forking_process.store(getpid(), std::memory_order_relaxed);
    forks_in_progress.fetch_add(1, std::memory_order_relaxed);
    const uint32_t token = state_of_this_thread().token;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const timespec poll = {0, kForkPollNanoseconds};
    while (held_by_another_thread(token) && nanoseconds_since(start) < kForkWaitNanoseconds) nanosleep(&poll, nullptr);
}

void end_fork_in_parent() { forks_in_progress.fetch_sub(1, std::memory_order_relaxed); }

// The forking thread keeps a lock it holds and finishes its fill in the
// child as in the parent. A lock held by any other thread is freed: that
// thread does not exist here, its fill is abandoned and its slot stays empty.
void free_lock_in_child() {
    forks_in_progress.store(0, std::memory_order_relaxed);
    if (!held_by_another_thread(state_of_this_thread().token)) return;
    wox_sdl_locker.store(0, std::memory_order_release);
    wox::wox_note_abandoned_fill();
}

// Fork handlers that the program registered before this library run in the
// child before free_lock_in_child. A first call from one of them finds the
// lock still held by a thread of the parent, which the waiting thread, in a
// child whose child handler has not yet run, takes over.
bool in_child_before_its_fork_handler() {
    return forks_in_progress.load(std::memory_order_relaxed) != 0 &&
           getpid() != forking_process.load(std::memory_order_relaxed);
}

__attribute__((constructor)) void prepare_lock() {
    thread_lock_key_made = pthread_key_create(&thread_lock_key, release_lock_of_ending_thread) == 0;
    pthread_atfork(wait_for_other_fill_before_fork, end_fork_in_parent, free_lock_in_child);
}

// A library opened with dlopen may be closed again: no thread may then call
// a destructor that was unmapped with it.
__attribute__((destructor)) void retire_lock_key() {
    if (thread_lock_key_made) pthread_key_delete(thread_lock_key);
}

}  // namespace

extern "C" {

WOX_API volatile int* wox_sdl_lock(void) {
    ThreadLockState me = state_of_this_thread();
    // Cancellation waits while the lock is held, so that no cancelled thread
    // leaves it held for ever. The state to restore is the one from before
    // this thread's first lock that its own unlock has not yet ended.
    if (thread_lock_key_made) {
        int cancel_state = PTHREAD_CANCEL_ENABLE;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel_state);
        if (!me.took_lock) me.cancel_was_disabled = cancel_state == PTHREAD_CANCEL_DISABLE;
    }
    if (me.token == 0) me.token = new_token();
    const uint64_t mine = held_by(me.token);
    bool fork_checked = false;
    uint64_t expected = 0;
    while (!wox_sdl_locker.compare_exchange_strong(expected, mine, std::memory_order_acquire,
                                                   std::memory_order_relaxed)) {
        if (!is_held(expected)) continue;  // free, with a stale high half: try again with it
        if (!fork_checked && expected != mine) {
            fork_checked = true;  // at most one process id query per wait, and only during a fork
            if (in_child_before_its_fork_handler() &&
                wox_sdl_locker.compare_exchange_strong(expected, mine, std::memory_order_acquire,
                                                       std::memory_order_relaxed)) {
                wox::wox_note_abandoned_fill();
                break;
            }
        }
        // Spin-wait hint: the waiting threads leave the lock's cache line
        // and the core to the thread that holds it.
        __builtin_ia32_pause();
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
// like an unknown name instead of spinning for ever.
WOX_HIDDEN void* wox_fill_slot(void** slot, const char* name, int kind, unsigned index) {
    std::atomic_ref<void*> cell(*slot);
    const ThreadLockState me = state_of_this_thread();
    if (me.filling || holds_lock(me.token)) {
        wox::wox_report_missing_function(name);
        return cell.load(std::memory_order_acquire);
    }
    wox_sdl_lock();
    set_filling(true);
    void* address = resolve(kind, name, index);
    cell.store(address, std::memory_order_release);
    set_filling(false);
    wox_sdl_unlock();
    return cell.load(std::memory_order_acquire);
}

}  // extern "C"
