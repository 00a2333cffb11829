// The fork and loader state of a process, as one library keeps it: thread
// tokens, the mark that tells a forked child its fork handlers have not yet
// run, the one bounded wait of a fork, the library's fork-safe locks, and
// what a child does with a hold that a fork took from a thread it does not
// have. The entry library and the back end's core each compile this in
// (hidden, so each has its own state); neither allocates here.
#pragma once

#include <time.h>

#include <cstdint>

struct wox_entry_services;
struct wox_process_fork_hooks;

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

// ------------------------------------------------------------ the dynamic loader
// Marks the calling thread as inside the dynamic loader (opening or closing
// a library, or walking the loaded objects) while it lives; every call of
// the dynamic loader makes one (dynamic_loader.h). A fork that
// stops a lock's holder there leaves the child objects half relocated or
// initialised, the loader's list half changed or its walk lock held.
class InsideDynamicLoader {
   public:
    InsideDynamicLoader();
    ~InsideDynamicLoader();
    InsideDynamicLoader(const InsideDynamicLoader&) = delete;
    InsideDynamicLoader& operator=(const InsideDynamicLoader&) = delete;

   private:
    int slot_;
};

// ------------------------------------------------------------ the fork's wait
// A fork waits for the other threads' holds for one second at most, all
// locks of both libraries together, polling every 100 microseconds (a
// timed lock would serve as well, but the thread sanitizer does not see it).
// Never for ever: a holder may need something a fork handler holds.
class ForkDeadline {
   public:
    static ForkDeadline one_second_from_now();
    explicit ForkDeadline(const timespec& at) : at_(at) {}
    const timespec& at() const { return at_; }
    bool passed() const;

    // Polls ready() until it is true or the deadline has passed; its last
    // answer.
    template <class Ready>
    bool wait_until(Ready ready) const {
        while (!ready()) {
            if (passed()) return false;
            pause();
        }
        return true;
    }

    // One poll's pause: 100 microseconds.
    static void pause();

   private:
    timespec at_;
};

// ------------------------------------------------------------ locks
// A lock of the library, as the fork steps treat it.
struct ForkLockSteps {
    // Takes the lock unless this thread holds it (for this fork already,
    // or its own hold), waiting until the deadline at most.
    void (*take_before_fork)(void* lock, const ForkDeadline& deadline);
    // Releases a hold that this thread's take_before_fork made.
    void (*release_in_parent)(void* lock);
    // In the child: frees the lock but for a hold of the forking thread's
    // own (a hold taken for the fork ends); returns the token of a holder
    // the child does not have, 0 when there was none.
    uint32_t (*free_in_child)(void* lock);
};

// Up to 32 locks, registered at load time.
void register_fork_lock(void* lock, const ForkLockSteps* steps);

// ------------------------------------------------------------ fork steps
// The steps over every registered lock, then over the hooks adopted from a
// library loaded later (adopt_fork_hooks). Each may run more than once per
// fork and the later ones without prepare_fork.
void prepare_fork(const ForkDeadline& deadline);
void after_fork_in_parent();
void after_fork_in_child();

// Registers the steps above as the process's fork handlers (the entry
// library, loaded before the program forks).
void handle_forks();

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
// Whether this process opens no library any more: a fork stopped another
// thread holding one of this library's locks inside the dynamic loader, or
// with the loader's list of objects half changed. Decided once, when the
// child is made sound; later opens and closes by the child's own threads
// never count. A child of this process inherits it, since it stays true.
bool loader_unusable();

// What an open refused for that reason says.
extern const char* const kLoaderUnusable;

}  // namespace wox_process
