/*
 * Decides, poll by poll, whether a fork should keep waiting for another thread's work. It compares
 * the processor time of every thread with work on against its value at the start of a one-second
 * window. The wait state is shared by every wait of one fork, so it carries both the fork's safety
 * bound and the threads already judged stalled. wait_until builds a fresh Judge for each wait.
 */
#include "fork_wait.h"

#include "fork_steps.h"

namespace wox_process {

namespace {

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

bool found_stalled(const wox_process_fork_wait& state, clockid_t clock) {
    if (clock == kNoClock) return false;
    // Bounded by the array's size as well as the count.
    for (int32_t index = 0; index < state.stalled_count && index < WOX_PROCESS_STALLED_THREADS; ++index)
        if (state.stalled[index] == clock) return true;
    return false;
}

void note_stalled(wox_process_fork_wait& state, clockid_t clock) {
    // When the list is full, a further stalled thread is not remembered, so later waits of the
    // fork judge it again from scratch.
    if (clock == kNoClock || found_stalled(state, clock) || state.stalled_count >= WOX_PROCESS_STALLED_THREADS) return;
    state.stalled[state.stalled_count++] = clock;
}

}  // namespace

wox_process_fork_wait ForkWait::starting_now() {
    wox_process_fork_wait state{};
    // Every wait of this fork shares this deadline, because they all share the state.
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
    // A thread judged stalled earlier in this fork, by either library's judge, is not waited for
    // again.
    if (now >= state_.give_up_at || found_stalled(state_, waited_for.clock)) return false;
    // The threads with work on: the one waited for, then this library's,
    // then the other library's.
    clockid_t clocks[kMostWatched];
    int count = 0;
    if (waited_for.clock != kNoClock) clocks[count++] = waited_for.clock;
    count += this_library_workers(clocks + count, kMostWatched - count);
    count += adopted_library_workers(clocks + count, kMostWatched - count);
    // Set only while the adopted library's prepare hook runs, so that its judge also counts this
    // library's workers.
    if (state_.other_workers) count += state_.other_workers(clocks + count, kMostWatched - count);
    int others = 0;
    for (int index = 0; index < count; ++index)
        if (clocks[index] != own_clock_ || own_clock_ == kNoClock) clocks[others++] = clocks[index];
    count = others;
    // Waiting for a different thread starts a new window.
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
    // Every watched thread, not only the one waited for, is noted stalled.
    for (int index = 0; index < watched_count_; ++index) note_stalled(state_, watched_[index].clock);
    return false;
}

void ForkWait::pause() {
    const timespec poll = {0, 1'000'000};
    nanosleep(&poll, nullptr);
}

}  // namespace wox_process
