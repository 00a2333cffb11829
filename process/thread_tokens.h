// Thread tokens: how the fork steps and the fork-held locks name a thread,
// and a thread as a fork judges its progress (its token and its
// processor-time clock).
#pragma once

#include <time.h>

#include <cstdint>

namespace wox_process {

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

}  // namespace wox_process
