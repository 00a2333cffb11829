#include "fork_state.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "dynamic_loader.h"
#include "fork_hooks.h"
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

ThreadState unpack(const void* value) {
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
    if (thread_ending) thread_ending(unpack(value));
}

// ------------------------------------------------------------ loader marks
// The tokens of the threads inside the dynamic loader. Only a lock's holder
// marks itself, so a few slots serve; a mark that finds none counts as
// unrecorded, and a child that finds one treats every stopped holder as
// inside the loader.
constexpr int kLoaderSlots = 16;
std::atomic<uint32_t> loader_users[kLoaderSlots];
std::atomic<int> loader_users_unrecorded{0};
constexpr int kNestedMark = -1, kUnrecordedMark = -2;

bool was_inside_dynamic_loader(uint32_t token) {
    if (loader_users_unrecorded.load(std::memory_order_relaxed) > 0) return true;
    for (const auto& user : loader_users)
        if (user.load(std::memory_order_relaxed) == token) return true;
    return false;
}

// In a child: the marks of the threads it does not have.
void forget_other_threads_marks() {
    const uint32_t token = peek_this_thread().token;
    for (auto& user : loader_users)
        if (user.load(std::memory_order_relaxed) != token) user.store(0, std::memory_order_relaxed);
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

// Frees the locks that threads the child does not have held, and decides
// once what the child does: where one of them was inside the dynamic
// loader, or the loader's list was half changed as the fork left it (read
// only while the child has a single thread, in its fork handler), no
// library is opened any more; otherwise the work they stopped is done again
// by the next holder.
void settle_stopped_holds(bool single_threaded) {
    bool stopped = false, inside_loader = false;
    for_each_lock([&](void* lock, const ForkLockSteps& steps) {
        const uint32_t holder = steps.free_in_child(lock);
        if (holder == 0) return;
        stopped = true;
        inside_loader = inside_loader || was_inside_dynamic_loader(holder);
    });
    if (stopped && (inside_loader || (single_threaded && dynamic_loader_changing_objects())))
        unusable.store(true, std::memory_order_relaxed);
    forget_other_threads_marks();
}

void make_sound(bool single_threaded) {
    Mark mark = this_process();
    for (;;) {
        int64_t seen = mark.state.load(std::memory_order_acquire);
        if (seen == mark.sound) return;
        if (seen == -mark.sound) {  // another thread of this child is at it
            sched_yield();
            continue;
        }
        if (!mark.state.compare_exchange_weak(seen, -mark.sound, std::memory_order_acquire,
                                              std::memory_order_relaxed))
            continue;
        settle_stopped_holds(single_threaded);
        mark.state.store(mark.sound, std::memory_order_release);
        return;
    }
}

// ------------------------------------------------------------ adopted hooks
std::atomic<const wox_process_fork_hooks*> adopted_hooks{nullptr};

void prepare_in_handler() { prepare_fork(ForkDeadline::one_second_from_now()); }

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
    return unpack(pthread_getspecific(thread_key));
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

// ------------------------------------------------------------ loader marks
InsideDynamicLoader::InsideDynamicLoader() : slot_(kNestedMark) {
    const uint32_t token = this_thread().token;
    for (const auto& user : loader_users)
        if (user.load(std::memory_order_relaxed) == token) return;
    for (int index = 0; index < kLoaderSlots; ++index) {
        uint32_t free = 0;
        if (loader_users[index].compare_exchange_strong(free, token, std::memory_order_relaxed)) {
            slot_ = index;
            return;
        }
    }
    loader_users_unrecorded.fetch_add(1, std::memory_order_relaxed);
    slot_ = kUnrecordedMark;
}

InsideDynamicLoader::~InsideDynamicLoader() {
    if (slot_ >= 0) loader_users[slot_].store(0, std::memory_order_relaxed);
    if (slot_ == kUnrecordedMark) loader_users_unrecorded.fetch_sub(1, std::memory_order_relaxed);
}

// ------------------------------------------------------------ the fork's wait
ForkDeadline ForkDeadline::one_second_from_now() {
    timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_sec += 1;
    return ForkDeadline(at);
}

bool ForkDeadline::passed() const {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > at_.tv_sec || (now.tv_sec == at_.tv_sec && now.tv_nsec >= at_.tv_nsec);
}

void ForkDeadline::pause() {
    const timespec poll = {0, 100'000};
    nanosleep(&poll, nullptr);
}

// ------------------------------------------------------------ locks
void register_fork_lock(void* lock, const ForkLockSteps* steps) {
    const int index = registered_count.fetch_add(1, std::memory_order_relaxed);
    if (index >= kMostLocks) return;
    registered[index].lock = lock;
    registered[index].steps.store(steps, std::memory_order_release);
}

// ------------------------------------------------------------ fork steps
void prepare_fork(const ForkDeadline& deadline) {
    make_sound(false);  // a child forking again before any lock
    for_each_lock([&](void* lock, const ForkLockSteps& steps) { steps.take_before_fork(lock, deadline); });
    if (const wox_process_fork_hooks* hooks = adopted_hooks.load(std::memory_order_acquire))
        hooks->prepare(&deadline.at());
}

void after_fork_in_parent() {
    if (const wox_process_fork_hooks* hooks = adopted_hooks.load(std::memory_order_acquire)) hooks->parent();
    for_each_lock([](void* lock, const ForkLockSteps& steps) { steps.release_in_parent(lock); });
}

void after_fork_in_child() {
    make_sound(true);
    if (const wox_process_fork_hooks* hooks = adopted_hooks.load(std::memory_order_acquire)) hooks->child();
}

void handle_forks() { pthread_atfork(prepare_in_handler, after_fork_in_parent, after_fork_in_child); }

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

void make_this_process_sound() { make_sound(false); }

bool loader_unusable() { return unusable.load(std::memory_order_relaxed); }

}  // namespace wox_process
