/* A prepare handler of the program's that runs after the libraries' own,
 * which the C library runs in the reverse order of their registration: it
 * is registered from this library's start-up code, which runs before the
 * entry library's when the program names this library after the entry
 * library as it links (the C library starts the libraries it loads for a
 * program in the reverse order of their names). A fork calls there the
 * function it is armed with, then waits, blocked (it uses no processor
 * time, as a thread a fork judges stalled), until the number of forks it is
 * armed with have come. */
#define _GNU_SOURCE
#include <linux/futex.h>
#include <limits.h>
#include <pthread.h>
#include <stdatomic.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "fork_barrier.h"

static atomic_int size, arrived;
static void (*_Atomic late_call)(void);

static void wait_for_the_other_forks(void) {
    void (*call)(void) = atomic_load(&late_call);
    if (call) call();
    const int forks = atomic_load(&size);
    if (forks == 0) return;
    atomic_fetch_add(&arrived, 1);
    syscall(SYS_futex, &arrived, FUTEX_WAKE_PRIVATE, INT_MAX, NULL, NULL, 0);
    for (int seen = atomic_load(&arrived); seen < forks; seen = atomic_load(&arrived))
        syscall(SYS_futex, &arrived, FUTEX_WAIT_PRIVATE, seen, NULL, NULL, 0);
}

__attribute__((constructor)) static void register_before_the_libraries(void) {
    pthread_atfork(wait_for_the_other_forks, NULL, NULL);
}

void wox_test_fork_barrier(int forks) { atomic_store(&size, forks); }

int wox_test_forks_at_barrier(void) { return atomic_load(&arrived); }

void wox_test_call_in_late_prepare(void (*call)(void)) { atomic_store(&late_call, call); }
