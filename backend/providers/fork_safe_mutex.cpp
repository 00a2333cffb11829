#include "fork_safe_mutex.h"

#include <link.h>
#include <sched.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>

#ifndef MADV_WIPEONFORK
#define MADV_WIPEONFORK 18  // Linux 4.14
#endif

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

// A thread's token, unique within a process and its children: a thread
// made in a child never gets the token of a parent's thread, as it may
// get its pthread_t. Kept in thread-specific data (the address
// sanitizer misreads a small thread_local block of a library opened with
// dlopen); without a key, the pthread_t stands in.
std::atomic<uint64_t> next_token{1};
pthread_key_t token_key;
bool token_key_made = false;

uint64_t token_of_this_thread() {
    if (!token_key_made) return static_cast<uint64_t>(pthread_self());
    auto token = reinterpret_cast<uintptr_t>(pthread_getspecific(token_key));
    if (token == 0) {
        token = next_token.fetch_add(1, std::memory_order_relaxed);
        pthread_setspecific(token_key, reinterpret_cast<void*>(token));
    }
    return token;
}

// Whether the mutexes are sound in this process: its mark then holds the
// value `sound`, and -sound while one thread makes them so. The mark lies
// in a page the kernel fills with zeros in every child (MADV_WIPEONFORK),
// so that one load at each lock recognises a child whose fork handlers did
// not run. Where the kernel refuses that advice, it is a word that holds
// the process id, at the cost of a getpid() per lock.
struct ProcessMark {
    std::atomic<int64_t> state{0};
};
std::atomic<ProcessMark*> wiped_mark{nullptr};
ProcessMark process_id_mark;

struct Mark {
    std::atomic<int64_t>& state;
    int64_t sound;
};

Mark this_process() {
    if (ProcessMark* page = wiped_mark.load(std::memory_order_acquire)) return {page->state, 1};
    return {process_id_mark.state, static_cast<int64_t>(getpid())};
}

bool this_process_is_sound() {
    Mark mark = this_process();
    return mark.state.load(std::memory_order_acquire) == mark.sound;
}

// Frees every mutex but a hold of the calling thread's own, once in each
// child: from its child handler, or from its first lock, whichever comes
// first (a fork handler registered before the core's may call in). No
// thread takes a mutex before: other threads wait here meanwhile.
void make_this_process_sound() {
    Mark mark = this_process();
    for (;;) {
        int64_t seen = mark.state.load(std::memory_order_acquire);
        if (seen == mark.sound) return;
        if (seen == -mark.sound) {
            sched_yield();
            continue;
        }
        if (!mark.state.compare_exchange_weak(seen, -mark.sound, std::memory_order_acquire,
                                              std::memory_order_relaxed))
            continue;
        for_each_registered([](ForkSafeMutex& mutex) { mutex.free_in_child(); });
        mark.state.store(mark.sound, std::memory_order_release);
        return;
    }
}

void take_all_before_fork() {
    make_this_process_sound();  // a child forking again before any lock
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += kForkWaitSeconds;
    for_each_registered([&](ForkSafeMutex& mutex) { mutex.take_before_fork(deadline); });
}

void release_all_in_parent() {
    for_each_registered([](ForkSafeMutex& mutex) { mutex.release_in_parent(); });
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
    wiped_mark.store(mark, std::memory_order_release);
}

__attribute__((constructor)) void prepare_for_forks() {
    token_key_made = pthread_key_create(&token_key, nullptr) == 0;
    place_process_mark();
    pthread_atfork(take_all_before_fork, release_all_in_parent, make_this_process_sound);
}

}  // namespace

bool inside_dynamic_loader = false;

// The dynamic loader's record of its state, where debuggers find it: in the
// executable's DT_DEBUG entry (a program that refers to _r_debug itself
// holds a copy that the loader never updates). Found through the program
// headers the kernel passed, without dl_iterate_phdr, whose lock a fork
// may have left held by a thread the child does not have.
bool dynamic_loader_mid_change() {
    const r_debug* record = &_r_debug;
    const auto* headers = reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR));
    const size_t count = getauxval(AT_PHNUM);
    const ElfW(Phdr)* dynamic = nullptr;
    uintptr_t bias = 0;
    bool bias_known = false;
    for (size_t index = 0; headers && index < count; ++index) {
        if (headers[index].p_type == PT_PHDR) {
            bias = reinterpret_cast<uintptr_t>(headers) - headers[index].p_vaddr;
            bias_known = true;
        }
        if (headers[index].p_type == PT_DYNAMIC) dynamic = &headers[index];
    }
    if (dynamic && bias_known) {
        for (auto* entry = reinterpret_cast<const ElfW(Dyn)*>(bias + dynamic->p_vaddr); entry->d_tag != DT_NULL; ++entry)
            if (entry->d_tag == DT_DEBUG && entry->d_un.d_ptr != 0)
                record = reinterpret_cast<const r_debug*>(entry->d_un.d_ptr);
    }
    return record->r_state != r_debug::RT_CONSISTENT;
}

ForkSafeMutex::ForkSafeMutex() {
    const int index = registered_count.load(std::memory_order_relaxed);
    if (index == kMaxMutexes) return;
    registered[index].store(this, std::memory_order_relaxed);
    registered_count.store(index + 1, std::memory_order_release);
}

void ForkSafeMutex::lock() {
    if (!this_process_is_sound()) [[unlikely]]
        make_this_process_sound();
    pthread_mutex_lock(&mutex_);
    holder_.store(token_of_this_thread(), std::memory_order_relaxed);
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

bool ForkSafeMutex::held_by_this_thread() const {
    return holder_.load(std::memory_order_relaxed) == token_of_this_thread();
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
    holder_.store(token_of_this_thread(), std::memory_order_relaxed);
    taken_for_fork_ = true;
}

// Only the thread whose prepare handler took the mutex releases it: a
// thread whose wait ran out must not end another forking thread's hold.
void ForkSafeMutex::release_in_parent() {
    if (!taken_for_fork_ || !held_by_this_thread()) return;
    taken_for_fork_ = false;
    unlock();
}

void ForkSafeMutex::free_in_child() {
    if (held_by_this_thread()) {
        // The forking thread's own hold stays; one its prepare handler took ends.
        if (taken_for_fork_) {
            taken_for_fork_ = false;
            unlock();
        }
        return;
    }
    if (pthread_mutex_trylock(&mutex_) == 0) {
        pthread_mutex_unlock(&mutex_);
        return;
    }
    // Held by a thread this process does not have. It was doing its work
    // halfway, unless its own prepare handler had taken the mutex.
    if (!taken_for_fork_) abandoned_ = true;
    taken_for_fork_ = false;
    holder_.store(0, std::memory_order_relaxed);
    pthread_mutex_init(&mutex_, nullptr);
}

}  // namespace wox_backend
