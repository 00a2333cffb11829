// The fork's wait, judged by the progress of the threads it waits for.
//
// A fork waits for other threads' work (a hold of one of the libraries'
// locks, a call inside the dynamic loader) while that work makes progress:
// each poll, every millisecond, reads the processor-time clocks of the
// threads that have work on in either library (holding a lock or inside the
// loader), the one waited for among them. Where none of them used kProgress
// of processor time in a whole kStallWindow, all are stalled (stopped, or
// blocked: on something the forking thread holds, perhaps): the fork stops
// waiting for them, here and anywhere else in that fork's wait. A thread
// blocked on another that works (on the loader's own lock, say) is so
// waited for as long as that one works. After the safety bound from the
// fork's start the fork waits for nobody.
#pragma once

#include <cstdint>

#include "fork_hooks.h"
#include "thread_tokens.h"

namespace wox_process {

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
    // The progress judge of one wait_until. The waiting thread is never
    // watched: its own polls, and its holds of the locks it took for the
    // fork, are no progress of the work it waits for.
    class Judge {
       public:
        explicit Judge(wox_process_fork_wait& state) : state_(state), own_clock_(this_worker().clock) {}
        bool worth_waiting(Worker waited_for);

       private:
        static constexpr int kMostWatched = 32;
        struct Watched {
            clockid_t clock;
            int64_t processor_time;  // at the window's start, -1 unread
        };
        void start_window(int64_t now, const clockid_t* clocks, int count);
        wox_process_fork_wait& state_;
        const clockid_t own_clock_;
        bool started_ = false;
        Worker waited_for_;
        int64_t window_start_ = 0;
        Watched watched_[kMostWatched];
        int watched_count_ = 0;
    };
    wox_process_fork_wait& state_;
};

}  // namespace wox_process
