// The fork and loader state of a process, as one library keeps it: thread
// tokens, the mark that tells a forked child its fork handlers have not yet
// run, the fork's wait judged by the progress of the threads it waits for,
// the library's fork-held locks, the marks of the threads inside the
// dynamic loader, and what a child does with work that a fork stopped on a
// thread it does not have. The entry library and the back end's core each compile this in
// (hidden, so each has its own state); neither allocates here.
#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>

#include "fork_hooks.h"
struct wox_entry_services;

namespace wox_process {

// ------------------------------------------------------------ threads
// A thread's token, unique within a process and its children: a thread
// made in a child never gets the token of a thread its parent had, as it
// may get its pthread_t (the child's copy of a lock still names the
// parent's holder). Never 0. Beside it, 32 bits of flags for the library's
// own use. Kept in thread-specific data: reading it makes no system call.
struct ThreadState {
    uint32_t token = 0;
    uint32_t flags = 0;
};

// The calling thread's state; its token is given at the first call. Where
// no thread-specific key could be made, the token stands for the thread
// but no flags are kept.
ThreadState this_thread();
// The same without giving a token: 0 for a thread that never had one.
ThreadState peek_this_thread();
void keep_this_thread(const ThreadState& state);
// Whether flags are kept (thread-specific data could be had).
bool keeps_thread_state();
// Called with the state of each thread that ends with a token.
void call_when_a_thread_ends(void (*ending)(ThreadState state));

// ------------------------------------------------------------ workers
// A thread as a fork judges its progress: its token and its processor-time
// clock (pthread_getcpuclockid), which the thread records itself when it
// takes a hold or enters the dynamic loader. Reading the clock of a thread
// that has ended fails harmlessly; no clock is kNoClock.
constexpr clockid_t kNoClock = CLOCK_REALTIME;  // never a thread's clock
struct Worker {
    uint32_t token = 0;
    clockid_t clock = kNoClock;
};
// The calling thread, its token given at the first call.
Worker this_worker();
// Packed into 64 bits, so that one atomic store records a worker.
uint64_t pack(Worker worker);
Worker unpack(uint64_t packed);

// ------------------------------------------------------------ the dynamic loader
// Marks the calling thread as inside the dynamic loader (opening or closing
// a library, looking up, or walking the loaded objects) while it lives;
// every call of the dynamic loader makes one (dynamic_loader.h). A fork
// waits for the threads so marked (prepare_fork), and a mark made while a
// fork is under way waits until the fork is over, but on the forking thread
// and inside a mark of the same thread. A fork that stops a thread there
// leaves the child objects half relocated or initialised, the loader's list
// half changed or its walk lock held.
class InsideDynamicLoader {
   public:
    InsideDynamicLoader();
    ~InsideDynamicLoader();
    InsideDynamicLoader(const InsideDynamicLoader&) = delete;
    InsideDynamicLoader& operator=(const InsideDynamicLoader&) = delete;

   private:
    void leave();
    int slot_;
};

// ------------------------------------------------------------ the fork's wait
// A fork waits for other threads' work (a hold of one of the libraries'
// locks, a call inside the dynamic loader) while that work makes progress:
// each poll, every millisecond, reads the processor-time clocks of the
// threads that have work on in either library (holding a lock or inside the
// loader), the one waited for among them. Where none of them used kProgress
// of processor time in a whole kStallWindow, all are stalled (stopped, or
// blocked: on something the forking thread holds, perhaps): the fork stops
// waiting for them, here and anywhere else in that fork's wait. A thread
// blocked on another that works (on the loader's own lock, say) is so
// waited for as long as that one works. After kSafetyBound from the fork's
// start the fork waits for nobody.
class ForkWait {
   public:
    static constexpr int64_t kProgress = 1'000'000;           // 1 ms, in nanoseconds
    static constexpr int64_t kStallWindow = 1'000'000'000;    // 1 s
    static constexpr int64_t kSafetyBound = 30'000'000'000;  // 30 s

    // A new fork's wait, whose safety bound runs from now.
    static wox_process_fork_wait starting_now();
    explicit ForkWait(wox_process_fork_wait& state) : state_(state) {}

    // Polls ready() until it is true or the work on is judged stalled,
    // current_worker() naming the thread whose work ready() waits for;
    // ready()'s last answer.
    template <class Ready, class CurrentWorker>
    bool wait_until(Ready ready, CurrentWorker current_worker) {
        Judge judge(state_);
        while (!ready()) {
            if (!judge.worth_waiting(current_worker())) return ready();
            pause();
        }
        return true;
    }

    // One poll's pause: a millisecond.
    static void pause();

    wox_process_fork_wait& state() { return state_; }

   private:
    class Judge {
       public:
        explicit Judge(wox_process_fork_wait& state) : state_(state) {}
        bool worth_waiting(Worker waited_for);

       private:
        static constexpr int kMostWatched = 32;
        struct Watched {
            clockid_t clock;
            int64_t processor_time;  // at the window's start, -1 unread
        };
        void start_window(int64_t now, const clockid_t* clocks, int count);
        wox_process_fork_wait& state_;
        bool started_ = false;
        Worker waited_for_;
        int64_t window_start_ = 0;
        Watched watched_[kMostWatched];
        int watched_count_ = 0;
    };
    wox_process_fork_wait& state_;
};

// The processor-time clocks of the threads that have work on in this
// library (holding one of its locks, or inside the dynamic loader through
// it), up to `capacity`; their count.
int this_library_workers(clockid_t* clocks, int capacity);

// Blocks while `word` holds `value` (the thread uses no processor time
// meanwhile); wake_all wakes the threads blocked on `word`.
void block_while(const std::atomic<uint32_t>& word, uint32_t value);
void wake_all(std::atomic<uint32_t>& word);

// ------------------------------------------------------------ locks
// A lock of the library, as the fork steps treat it (fork_held_lock.h).
struct ForkLockSteps {
    // Takes the lock unless this thread holds it (for this fork already,
    // or its own hold), within the fork's wait.
    void (*take_before_fork)(void* lock, ForkWait& wait);
    // Releases a hold that this thread's take_before_fork made.
    void (*release_in_parent)(void* lock);
    // In the child: frees the lock but for a hold of the forking thread's
    // own (a hold taken for the fork ends); returns the token of a holder
    // the child does not have, 0 when there was none.
    uint32_t (*free_in_child)(void* lock);
    // The holder as recorded for the fork's judge; no token when free.
    Worker (*holder)(const void* lock);
};

// Up to 32 locks, registered at load time.
void register_fork_lock(void* lock, const ForkLockSteps* steps);

// ------------------------------------------------------------ fork steps
// Before a fork: takes every registered lock, runs the prepare hook adopted
// from a library loaded later (adopt_fork_hooks), then waits for the other
// threads inside the dynamic loader, within the fork's wait. After it, in
// each process, the other steps in the reverse order. Each may run more
// than once per fork and the later ones without prepare_fork.
void prepare_fork(ForkWait& wait);
void after_fork_in_parent();
void after_fork_in_child();

// Registers the steps above as the process's fork handlers, in both
// libraries. A library whose hooks another library runs (drive_fork_hooks)
// leaves its prepare step to that library, which calls it with its own
// wait; its other handlers run anyway, the second run doing nothing.
void handle_forks();
// +1: another library's fork handlers run this library's steps from now
// on; -1: no longer.
void drive_fork_hooks(int change);

// Takes the fork hooks of a library just loaded (fork_hooks.h), whose own
// fork handlers a fork already under way skips; its hooks then run after
// this library's steps. Hands it `services` until this library is unloaded.
// Called with this library's lock held, never in a fork handler; once is
// enough. Returns the hooks adopted, null where the library has none.
const wox_process_fork_hooks* adopt_fork_hooks(void* handle, const wox_entry_services* services);

// Whether this process's locks are sound: false in a child whose fork
// handlers have not yet run (a fork handler registered before this library
// calls in, or this library was loaded while the fork was under way).
// One load of a page the kernel wipes in every child; where the kernel
// refuses that, a getpid().
bool this_process_is_sound();
// Frees the locks that other threads held at the fork and decides what
// the child does about the work they stopped, once per child.
void make_this_process_sound();

// ------------------------------------------------------------ what a fork left
// Whether this process calls the dynamic loader no more: a fork stopped
// another thread inside it (an open, a close, a lookup or a walk of the
// loaded objects, marked by InsideDynamicLoader), or stopped a hold of one
// of this library's locks with the loader's list of objects half changed.
// Decided when the child is made sound, and combined with the other
// library's decision; later opens and closes by the child's own threads
// never count. A child of this process inherits it, since it stays true.
bool loader_unusable();
// Takes another library's decision and returns the combined one.
bool share_loader_unusable(bool unusable);

// What an open refused for that reason says.
extern const char* const kLoaderUnusable;

}  // namespace wox_process
