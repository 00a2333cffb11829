// The fork's wait judges the progress of the work it waits for, not its own:
// a lock holder that stays blocked is judged stalled once a whole stall
// window passed without progress, even while the forking thread, which
// polls, holds the locks it took for the fork before.
#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#include <gtest/gtest.h>

#include "fork_safe_mutex.h"
#include "fork_steps.h"

namespace {

// Registered in this order: the fork takes the first, free, then waits for
// the second.
wox_process::ForkSafeMutex free_lock;
wox_process::ForkSafeMutex blocked_holders_lock;

sem_t taken, release;

void* hold_blocked(void*) {
    blocked_holders_lock.lock();
    sem_post(&taken);
    while (sem_wait(&release) != 0) {
    }
    blocked_holders_lock.unlock();
    return nullptr;
}

int64_t monotonic_now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * int64_t{1'000'000'000} + now.tv_nsec;
}

TEST(ForkWait, AHolderThatStaysBlockedIsJudgedStalledThoughTheForkingThreadWorks) {
    sem_init(&taken, 0, 0);
    sem_init(&release, 0, 0);
    pthread_t holder;
    ASSERT_EQ(pthread_create(&holder, nullptr, hold_blocked, nullptr), 0);
    while (sem_wait(&taken) != 0) {
    }
    clockid_t holder_clock;
    ASSERT_EQ(pthread_getcpuclockid(holder, &holder_clock), 0);

    // The fork's steps, without the fork. A wait that never judges the
    // holder stalled runs into the safety bound, shortened here so that
    // such a run fails sooner.
    wox_process_fork_wait state = wox_process::ForkWait::starting_now();
    state.give_up_at = monotonic_now() + 10'000'000'000;
    wox_process::ForkWait wait(state);
    wox_process::prepare_fork(wait);
    const bool judged_stalled = state.stalled_count == 1 && state.stalled[0] == holder_clock;
    wox_process::after_fork_in_parent();

    sem_post(&release);
    pthread_join(holder, nullptr);
    EXPECT_TRUE(judged_stalled) << state.stalled_count << " threads judged stalled";
    // The parent's locks work on.
    free_lock.lock();
    free_lock.unlock();
    blocked_holders_lock.lock();
    blocked_holders_lock.unlock();
}

}  // namespace
