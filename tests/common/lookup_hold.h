/* A thread held inside a lookup of the dynamic loader's global scope, for
 * the fork scenarios: the C library marks a thread there (a word of its
 * control block, 1 while it looks up), a fork keeps that thread's stack with
 * its control block for the child's next thread, mark and all, and an open
 * in the child that grows the global scope waits until that thread clears
 * it.
 *
 * The held thread looks a name of the C library up with dlsym(RTLD_DEFAULT)
 * over and over (found, so that the lookup allocates nothing); signals
 * interrupt it until one lands inside the lookup, where the handler waits
 * until released. The handler tells that by the mark itself, which no
 * interface offers (x86-64 glibc: 4 bytes, 0x1c into the thread's control
 * block): tests read it only to place the thread, and to tell a child's
 * thread that starts marked. dlsym holds the loader's lock meanwhile: the
 * process calls the dynamic loader no more until the thread is released (a
 * forked child has that lock freed).
 *
 * C and C++ alike; one held thread per process. */
#pragma once

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <time.h>

static inline int global_scope_flag_of_this_thread(void) {
    int flag;
    __asm__ volatile("movl %%fs:0x1c, %0" : "=r"(flag));
    return flag;
}

static int lookup_hold_held, lookup_hold_released;

static inline void lookup_hold_pause(void) {
    const struct timespec pause = {0, 100000};
    nanosleep(&pause, NULL);
}

static void lookup_hold_handler(int signal_number) {
    (void)signal_number;
    if (global_scope_flag_of_this_thread() != 1 || __atomic_load_n(&lookup_hold_held, __ATOMIC_ACQUIRE)) return;
    __atomic_store_n(&lookup_hold_held, 1, __ATOMIC_RELEASE);
    while (!__atomic_load_n(&lookup_hold_released, __ATOMIC_ACQUIRE)) lookup_hold_pause();
}

static void* lookup_hold_look_up(void* unused) {
    (void)unused;
    while (!__atomic_load_n(&lookup_hold_held, __ATOMIC_ACQUIRE)) dlsym(RTLD_DEFAULT, "nanosleep");
    return NULL;
}

/* Starts the thread and returns once it is held inside a lookup. Every
 * function the handler calls is bound first: a lazy binding there would
 * clear the mark. */
static inline pthread_t hold_a_thread_inside_a_lookup(void) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = lookup_hold_handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR2, &action, NULL);
    lookup_hold_pause();
    (void)global_scope_flag_of_this_thread();
    pthread_t looker;
    pthread_create(&looker, NULL, lookup_hold_look_up, NULL);
    while (!__atomic_load_n(&lookup_hold_held, __ATOMIC_ACQUIRE)) {
        pthread_kill(looker, SIGUSR2);
        lookup_hold_pause();
    }
    return looker;
}

static inline void release_the_thread_inside_a_lookup(pthread_t looker) {
    __atomic_store_n(&lookup_hold_released, 1, __ATOMIC_RELEASE);
    pthread_join(looker, NULL);
}
