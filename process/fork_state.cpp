#include "fork_state.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <new>

#include "dynamic_loader.h"
#include "fork_hooks.h"
#include "global_scope_flag.h"
#include "loaded_objects.h"

#ifndef MADV_WIPEONFORK
#define MADV_WIPEONFORK 18  // Linux 4.14
#endif

namespace wox_process {

const char* const kLoaderUnusable =
    "the process was forked while another thread was opening a library, which left the dynamic loader unable "
    "to open more";

namespace {

// ------------------------------------------------------------ threads
// The key's value: the token in the low half, the flags in the high half.
pthread_key_t thread_key;
bool thread_key_made = false;
std::atomic<uint32_t> last_token{0};
void (*thread_ending)(ThreadState) = nullptr;

ThreadState unpack_state(const void* value) {
    const auto word = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
    return {static_cast<uint32_t>(word), static_cast<uint32_t>(word >> 32)};
}

uint32_t new_token() {
    uint32_t token;
    do token = last_token.fetch_add(1, std::memory_order_relaxed) + 1;
    while (token == 0);
    return token;
}

// Without a key: the thread's id, high bit set so that it meets no counted
// token. Unique among the threads alive, which is all a lock needs there.
uint32_t token_without_key() { return static_cast<uint32_t>(pthread_self() >> 12) | 0x80000000u; }

void end_of_thread(void* value) {
    if (thread_ending) thread_ending(unpack_state(value));
}

int64_t monotonic_now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * int64_t{1'000'000'000} + now.tv_nsec;
}

// A thread's processor time in nanoseconds; -1 where its clock cannot be
// read (none known, or the thread has ended).
int64_t processor_time(clockid_t clock) {
    timespec used;
    if (clock == kNoClock || clock_gettime(clock, &used) != 0) return -1;
    return used.tv_sec * int64_t{1'000'000'000} + used.tv_nsec;
}

// ------------------------------------------------------------ locks
constexpr int kMostLocks = 32;
struct RegisteredLock {
    void* lock = nullptr;
    std::atomic<const ForkLockSteps*> steps{nullptr};  // set once the entry is whole
};
RegisteredLock registered[kMostLocks];
std::atomic<int> registered_count{0};

template <class Step>
void for_each_lock(Step step) {
    int count = registered_count.load(std::memory_order_acquire);
    if (count > kMostLocks) count = kMostLocks;
    for (int index = 0; index < count; ++index)
        if (const ForkLockSteps* steps = registered[index].steps.load(std::memory_order_acquire))
            step(registered[index].lock, *steps);
}

// ------------------------------------------------------------ loader marks
// The threads inside the dynamic loader, as packed workers, and the count
// of those that found no free slot (whom a fork can judge by its stall
// window only, and a child takes for stopped inside the loader).
constexpr int kLoaderSlots = 32;
std::atomic<uint64_t> loader_users[kLoaderSlots];
std::atomic<int> loader_users_unrecorded{0};
constexpr int kNestedMark = -1, kUnrecordedMark = -2;

uint32_t token_of(uint64_t packed) { return static_cast<uint32_t>(packed >> 32); }

bool marked_inside(uint32_t token) {
    for (const auto& user : loader_users)
        if (token_of(user.load(std::memory_order_relaxed)) == token) return true;
    return false;
}

// In a child: whether the fork stopped a thread it does not have inside the
// dynamic loader. Those threads' marks are forgotten.
bool forget_other_threads_marks() {
    const uint32_t token = peek_this_thread().token;
    bool stopped = loader_users_unrecorded.exchange(0, std::memory_order_relaxed) > 0;
    for (auto& user : loader_users) {
        const uint32_t user_token = token_of(user.load(std::memory_order_relaxed));
        if (user_token == 0 || user_token == token) continue;
        stopped = true;
        user.store(0, std::memory_order_relaxed);
    }
    return stopped;
}

// ------------------------------------------------------------ the door during a fork
// The threads whose fork has waited for the threads inside the dynamic
// loader and is not over, and their count: a mark made meanwhile by any
// other thread waits until it is 0.
constexpr int kMostForkingThreads = 8;
std::atomic<uint32_t> forking_threads[kMostForkingThreads];
std::atomic<uint32_t> forks_closing_the_door{0};

bool is_forking(uint32_t token) {
    for (const auto& forking : forking_threads)
        if (forking.load(std::memory_order_relaxed) == token) return true;
    return false;
}

// A fork beyond the most recorded closes nothing, and waits all the same.
void close_the_door(uint32_t token) {
    if (is_forking(token)) return;
    for (auto& forking : forking_threads) {
        uint32_t free = 0;
        if (forking.compare_exchange_strong(free, token, std::memory_order_relaxed)) {
            forks_closing_the_door.fetch_add(1, std::memory_order_seq_cst);
            return;
        }
    }
}

void open_the_door(uint32_t token) {
    if (token == 0) return;
    for (auto& forking : forking_threads) {
        uint32_t mine = token;
        if (forking.compare_exchange_strong(mine, 0, std::memory_order_relaxed)) {
            forks_closing_the_door.fetch_sub(1, std::memory_order_seq_cst);
            wake_all(forks_closing_the_door);
            return;
        }
    }
}

// Whether a mark just made may stay: no fork closes the door, or this
// thread's own does.
bool door_open_for(uint32_t token) {
    return forks_closing_the_door.load(std::memory_order_seq_cst) == 0 || is_forking(token);
}

void wait_for_the_door(uint32_t token) {
    for (;;) {
        // A child whose fork handlers have not run still has the count of
        // the fork that made it.
        if (!this_process_is_sound()) make_this_process_sound();
        const uint32_t closing = forks_closing_the_door.load(std::memory_order_seq_cst);
        if (closing == 0 || is_forking(token)) return;
        block_while(forks_closing_the_door, closing);
    }
}

// The forking thread closes the door, then waits for the other threads
// inside the dynamic loader to leave.
void wait_for_loader_users(ForkWait& wait) {
    const uint32_t token = this_thread().token;
    close_the_door(token);
    for (auto& user : loader_users) {
        const uint64_t seen = user.load(std::memory_order_seq_cst);
        if (token_of(seen) == 0 || token_of(seen) == token) continue;
        wait.wait_until([&] { return user.load(std::memory_order_relaxed) != seen; }, [&] { return unpack(seen); });
    }
    wait.wait_until([] { return loader_users_unrecorded.load(std::memory_order_relaxed) == 0; },
                    [] { return Worker{}; });
}

// ------------------------------------------------------------ the child's mark
// Whether the locks are sound in this process: its mark then holds the
// value `sound`, and -sound while one thread makes them so. The mark lies
// in a page the kernel fills with zeros in every child (MADV_WIPEONFORK);
// where the kernel refuses that advice, it is a word that holds the
// process id, at the cost of a getpid() per test.
struct ProcessMark {
    std::atomic<int64_t> state{0};
};
std::atomic<ProcessMark*> wiped_mark{nullptr};
ProcessMark process_id_mark;
size_t wiped_mark_size = 0;

struct Mark {
    std::atomic<int64_t>& state;
    int64_t sound;
};

Mark this_process() {
    if (ProcessMark* page = wiped_mark.load(std::memory_order_acquire)) return {page->state, 1};
    return {process_id_mark.state, static_cast<int64_t>(getpid())};
}

void place_process_mark() {
    process_id_mark.state.store(getpid(), std::memory_order_relaxed);
    const size_t page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* page = mmap(nullptr, page_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;
    if (madvise(page, page_size, MADV_WIPEONFORK) != 0) {
        munmap(page, page_size);
        return;
    }
    auto* mark = ::new (page) ProcessMark;
    mark->state.store(1, std::memory_order_relaxed);
    wiped_mark_size = page_size;
    wiped_mark.store(mark, std::memory_order_release);
}

// ------------------------------------------------------------ what a fork left
std::atomic<bool> unusable{false};
std::atomic<const wox_process_fork_hooks*> adopted_hooks{nullptr};

// Frees the locks that threads the child does not have held, and decides
// what the child does: where one of those threads was inside the dynamic
// loader, or a hold was stopped with the loader's list half changed as the
// fork left it (read only while the child has a single thread, in its fork
// handler), the loader is called no more; otherwise the work they stopped
// is done again by the next holder. No fork closes the door here.
void settle_stopped_work(bool single_threaded) {
    note_forked_child();
    bool stopped = false;
    for_each_lock([&](void* lock, const ForkLockSteps& steps) { stopped = steps.free_in_child(lock) != 0 || stopped; });
    const bool stopped_inside_loader = forget_other_threads_marks();
    if (stopped_inside_loader || (stopped && single_threaded && dynamic_loader_changing_objects()))
        unusable.store(true, std::memory_order_relaxed);
    for (auto& forking : forking_threads) forking.store(0, std::memory_order_relaxed);
    forks_closing_the_door.store(0, std::memory_order_relaxed);
}

// Returns whether it settled this process just now.
bool make_sound(bool single_threaded) {
    Mark mark = this_process();
    for (;;) {
        int64_t seen = mark.state.load(std::memory_order_acquire);
        if (seen == mark.sound) return false;
        if (seen == -mark.sound) {  // another thread of this child is at it
            sched_yield();
            continue;
        }
        if (!mark.state.compare_exchange_weak(seen, -mark.sound, std::memory_order_acquire,
                                              std::memory_order_relaxed))
            continue;
        settle_stopped_work(single_threaded);
        mark.state.store(mark.sound, std::memory_order_release);
        return true;
    }
}

// Both libraries decide alike: this one's decision goes to the library
// whose hooks it runs, and comes back combined with that one's.
void share_decision() {
    if (const wox_process_fork_hooks* hooks = adopted_hooks.load(std::memory_order_acquire))
        if (hooks->share_loader_unusable(unusable.load(std::memory_order_relaxed) ? 1 : 0))
            unusable.store(true, std::memory_order_relaxed);
}

// ------------------------------------------------------------ the fork's wait
bool found_stalled(const wox_process_fork_wait& state, clockid_t clock) {
    if (clock == kNoClock) return false;
    for (int32_t index = 0; index < state.stalled_count && index < WOX_PROCESS_STALLED_THREADS; ++index)
        if (state.stalled[index] == clock) return true;
    return false;
}

void note_stalled(wox_process_fork_wait& state, clockid_t clock) {
    if (clock == kNoClock || found_stalled(state, clock) || state.stalled_count >= WOX_PROCESS_STALLED_THREADS) return;
    state.stalled[state.stalled_count++] = clock;
}

// ------------------------------------------------------------ fork handlers
// How many libraries run this one's fork steps from their own handlers.
std::atomic<int> drivers{0};

void prepare_unless_driven() {
    if (drivers.load(std::memory_order_relaxed) > 0) return;
    wox_process_fork_wait state = ForkWait::starting_now();
    ForkWait wait(state);
    prepare_fork(wait);
}

// Before any other constructor of the library: a lock may test the mark.
__attribute__((constructor(101))) void start_process_state() {
    thread_key_made = pthread_key_create(&thread_key, end_of_thread) == 0;
    place_process_mark();
}

// A library opened with dlopen may be closed again: no thread may then
// call a destructor that was unmapped with it, nor a fork handler run hooks
// on its behalf.
__attribute__((destructor)) void stop_process_state() {
    if (const wox_process_fork_hooks* hooks = adopted_hooks.exchange(nullptr)) {
        hooks->connect_entry(nullptr);
        hooks->drive(-1);
    }
    if (thread_key_made) pthread_key_delete(thread_key);
    thread_key_made = false;
    if (ProcessMark* page = wiped_mark.exchange(nullptr)) munmap(page, wiped_mark_size);
}

}  // namespace

// ------------------------------------------------------------ threads
ThreadState peek_this_thread() {
    if (!thread_key_made) return {token_without_key(), 0};
    return unpack_state(pthread_getspecific(thread_key));
}

ThreadState this_thread() {
    ThreadState state = peek_this_thread();
    if (state.token == 0) {
        state.token = new_token();
        keep_this_thread(state);
    }
    return state;
}

void keep_this_thread(const ThreadState& state) {
    if (!thread_key_made) return;
    const uint64_t word = state.token | uint64_t{state.flags} << 32;
    pthread_setspecific(thread_key, reinterpret_cast<void*>(static_cast<uintptr_t>(word)));
}

bool keeps_thread_state() { return thread_key_made; }

void call_when_a_thread_ends(void (*ending)(ThreadState)) { thread_ending = ending; }

// ------------------------------------------------------------ workers
Worker this_worker() {
    Worker worker{this_thread().token, kNoClock};
    clockid_t clock;
    if (pthread_getcpuclockid(pthread_self(), &clock) == 0) worker.clock = clock;
    return worker;
}

uint64_t pack(Worker worker) { return uint64_t{worker.token} << 32 | static_cast<uint32_t>(worker.clock); }

Worker unpack(uint64_t packed) {
    return {static_cast<uint32_t>(packed >> 32), static_cast<clockid_t>(static_cast<uint32_t>(packed))};
}

// ------------------------------------------------------------ loader marks
InsideDynamicLoader::InsideDynamicLoader() : slot_(kNestedMark) {
    // The loader may wait for this thread's mark while this thread waits
    // for the loader's lock (global_scope_flag.h).
    clear_inherited_global_scope_flag();
    const Worker me = this_worker();
    if (marked_inside(me.token)) return;  // nested: a fork waits for the outer mark
    for (;;) {
        slot_ = kUnrecordedMark;
        for (int index = 0; index < kLoaderSlots; ++index) {
            uint64_t free = 0;
            if (loader_users[index].compare_exchange_strong(free, pack(me), std::memory_order_seq_cst)) {
                slot_ = index;
                break;
            }
        }
        if (slot_ == kUnrecordedMark) loader_users_unrecorded.fetch_add(1, std::memory_order_seq_cst);
        // A fork that closed the door before this mark was made may not
        // have seen it: the mark is taken back until that fork is over.
        if (door_open_for(me.token)) return;
        leave();
        wait_for_the_door(me.token);
    }
}

InsideDynamicLoader::~InsideDynamicLoader() { leave(); }

void InsideDynamicLoader::leave() {
    if (slot_ >= 0) loader_users[slot_].store(0, std::memory_order_seq_cst);
    if (slot_ == kUnrecordedMark) {
        // Never below zero: a child forgets the count of its parent's threads.
        int count = loader_users_unrecorded.load(std::memory_order_relaxed);
        while (count > 0 && !loader_users_unrecorded.compare_exchange_weak(count, count - 1)) {
        }
    }
    slot_ = kNestedMark;
}

// ------------------------------------------------------------ the fork's wait
int this_library_workers(clockid_t* clocks, int capacity) {
    int count = 0;
    for_each_lock([&](void* lock, const ForkLockSteps& steps) {
        const Worker holder = steps.holder(lock);
        if (holder.token != 0 && holder.clock != kNoClock && count < capacity) clocks[count++] = holder.clock;
    });
    for (const auto& user : loader_users) {
        const Worker inside = unpack(user.load(std::memory_order_relaxed));
        if (inside.token != 0 && inside.clock != kNoClock && count < capacity) clocks[count++] = inside.clock;
    }
    return count;
}

wox_process_fork_wait ForkWait::starting_now() {
    wox_process_fork_wait state{};
    state.give_up_at = monotonic_now() + kSafetyBound;
    return state;
}

void ForkWait::Judge::start_window(int64_t now, const clockid_t* clocks, int count) {
    window_start_ = now;
    watched_count_ = 0;
    for (int index = 0; index < count && watched_count_ < kMostWatched; ++index)
        watched_[watched_count_++] = {clocks[index], processor_time(clocks[index])};
}

bool ForkWait::Judge::worth_waiting(Worker waited_for) {
    const int64_t now = monotonic_now();
    if (now >= state_.give_up_at || found_stalled(state_, waited_for.clock)) return false;
    // The threads with work on: the one waited for, then this library's,
    // then the other library's.
    clockid_t clocks[kMostWatched];
    int count = 0;
    if (waited_for.clock != kNoClock) clocks[count++] = waited_for.clock;
    count += this_library_workers(clocks + count, kMostWatched - count);
    if (const wox_process_fork_hooks* hooks = adopted_hooks.load(std::memory_order_acquire))
        count += hooks->workers(clocks + count, kMostWatched - count);
    if (state_.other_workers) count += state_.other_workers(clocks + count, kMostWatched - count);
    if (!started_ || waited_for.token != waited_for_.token || waited_for.clock != waited_for_.clock) {
        started_ = true;
        waited_for_ = waited_for;
        start_window(now, clocks, count);
        return true;
    }
    // Progress by any of them starts a new window; one that joined is
    // watched from now.
    for (int index = 0; index < count; ++index) {
        Watched* seen = nullptr;
        for (int at = 0; at < watched_count_ && !seen; ++at)
            if (watched_[at].clock == clocks[index]) seen = &watched_[at];
        const int64_t used = processor_time(clocks[index]);
        if (!seen) {
            if (watched_count_ < kMostWatched) watched_[watched_count_++] = {clocks[index], used};
        } else if (seen->processor_time < 0) {
            seen->processor_time = used;
        } else if (used >= 0 && used - seen->processor_time >= kProgress) {
            start_window(now, clocks, count);
            return true;
        }
    }
    if (now - window_start_ < kStallWindow) return true;
    for (int index = 0; index < watched_count_; ++index) note_stalled(state_, watched_[index].clock);
    return false;
}

void ForkWait::pause() {
    const timespec poll = {0, 1'000'000};
    nanosleep(&poll, nullptr);
}

void block_while(const std::atomic<uint32_t>& word, uint32_t value) {
    syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void wake_all(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// ------------------------------------------------------------ locks
void register_fork_lock(void* lock, const ForkLockSteps* steps) {
    const int index = registered_count.fetch_add(1, std::memory_order_relaxed);
    if (index >= kMostLocks) return;
    registered[index].lock = lock;
    registered[index].steps.store(steps, std::memory_order_release);
}

// ------------------------------------------------------------ fork steps
void prepare_fork(ForkWait& wait) {
    make_sound(false);  // a child forking again before any lock
    for_each_lock([&](void* lock, const ForkLockSteps& steps) { steps.take_before_fork(lock, wait); });
    if (const wox_process_fork_hooks* hooks = adopted_hooks.load(std::memory_order_acquire)) {
        // The core judges the work on in this library too.
        wox_process_fork_wait& state = wait.state();
        state.other_workers = [](int32_t* clocks, int capacity) { return this_library_workers(clocks, capacity); };
        hooks->prepare(&state);
        state.other_workers = nullptr;
    }
    wait_for_loader_users(wait);
}

void after_fork_in_parent() {
    open_the_door(peek_this_thread().token);
    if (const wox_process_fork_hooks* hooks = adopted_hooks.load(std::memory_order_acquire)) hooks->parent();
    for_each_lock([](void* lock, const ForkLockSteps& steps) { steps.release_in_parent(lock); });
}

void after_fork_in_child() {
    make_sound(true);
    if (const wox_process_fork_hooks* hooks = adopted_hooks.load(std::memory_order_acquire)) hooks->child();
    share_decision();
}

void handle_forks() { pthread_atfork(prepare_unless_driven, after_fork_in_parent, after_fork_in_child); }

void drive_fork_hooks(int change) { drivers.fetch_add(change, std::memory_order_relaxed); }

const wox_process_fork_hooks* adopt_fork_hooks(void* handle, const wox_entry_services* services) {
    if (const wox_process_fork_hooks* adopted = adopted_hooks.load(std::memory_order_acquire)) return adopted;
    if (!handle) return nullptr;
    const auto* hooks =
        static_cast<const wox_process_fork_hooks*>(dynamic_loader::symbol(handle, WOX_PROCESS_FORK_HOOKS_NAME));
    if (!hooks) return nullptr;
    if (hooks->size < sizeof *hooks || hooks->version < WOX_PROCESS_FORK_HOOKS_VERSION) return nullptr;
    hooks->drive(1);
    hooks->connect_entry(services);
    adopted_hooks.store(hooks, std::memory_order_release);
    return hooks;
}

bool this_process_is_sound() {
    Mark mark = this_process();
    return mark.state.load(std::memory_order_acquire) == mark.sound;
}

void make_this_process_sound() {
    if (make_sound(false)) share_decision();
}

bool loader_unusable() {
    // A child whose fork handlers have not run decides first.
    if (!this_process_is_sound()) make_this_process_sound();
    return unusable.load(std::memory_order_relaxed);
}

bool share_loader_unusable(bool other) {
    make_sound(false);
    if (other) unusable.store(true, std::memory_order_relaxed);
    return unusable.load(std::memory_order_relaxed);
}

}  // namespace wox_process
