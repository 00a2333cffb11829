/* A prepare handler of the program's that runs after the libraries' own
 * (fork_barrier.c). */
#pragma once

/* From now on each fork waits in the handler until `forks` forks have
 * reached it. */
void wox_test_fork_barrier(int forks);
/* How many forks have reached it. */
int wox_test_forks_at_barrier(void);
/* From now on each fork calls `call` there first. */
void wox_test_call_in_late_prepare(void (*call)(void));
