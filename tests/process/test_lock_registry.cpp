// The fork steps treat every fork-held lock a library makes, however many:
// a fork waits for each lock's holder, and the child finds each lock free
// (its holder's work abandoned), never held by a thread it does not have.
#include <pthread.h>
#include <semaphore.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fork_safe_mutex.h"
#include "fork_steps.h"

namespace {

// Far more than a library has, and more than a table of 32 would keep;
// static storage, as every fork-held lock. ThreadSanitizer follows at most
// 64 locks held by one thread, the forking thread's included.
constexpr int kLocks = 40;
wox_process::ForkSafeMutex locks[kLocks];

sem_t all_taken, fork_over;

// Takes every lock, then holds them, blocked, until the parent's fork is
// over: the fork judges this thread stalled and stops waiting for it.
void* hold_every_lock(void*) {
    for (auto& lock : locks) lock.lock();
    sem_post(&all_taken);
    while (sem_wait(&fork_over) != 0) {
    }
    for (auto& lock : locks) lock.unlock();
    return nullptr;
}

// In the child: the number of locks still held, or that their next holder
// does not learn were abandoned. Never waits on a held lock.
int locks_not_freed() {
    int wrong = 0;
    for (auto& lock : locks) {
        if (lock.primitive().held()) {
            ++wrong;
            continue;
        }
        lock.lock();
        if (!lock.take_abandoned()) ++wrong;
        lock.unlock();
    }
    return wrong;
}

TEST(LockRegistry, AForkFreesEveryLockHeldByAnotherThreadInTheChild) {
    wox_process::handle_forks();
    sem_init(&all_taken, 0, 0);
    sem_init(&fork_over, 0, 0);
    pthread_t holder;
    ASSERT_EQ(pthread_create(&holder, nullptr, hold_every_lock, nullptr), 0);
    while (sem_wait(&all_taken) != 0) {
    }
    const pid_t child = fork();
    if (child == 0) {
        const int wrong = locks_not_freed();
        _exit(wrong > 255 ? 255 : wrong);
    }
    sem_post(&fork_over);
    pthread_join(holder, nullptr);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "locks the child found held or not abandoned, of " << kLocks;
    // The parent's locks work on.
    for (auto& lock : locks) {
        lock.lock();
        EXPECT_FALSE(lock.take_abandoned());
        lock.unlock();
    }
}

}  // namespace
