// The forks under way: from the moment a fork has taken its locks until it
// is over, a thread that starts a call of the dynamic loader waits, so that
// no call the fork did not wait for is running when it copies the process.
// The forking thread's own calls go on. A thread is named by its token
// (thread_tokens.h).
#pragma once

#include <cstdint>

namespace wox_process {

// The forking thread notes its fork before it waits for the threads inside
// the loader, and notes it over in the parent after the fork. A fork beyond
// the most noted (8 at once) is not noted, and waits all the same.
void note_fork_under_way(uint32_t forking_thread);
void note_fork_over(uint32_t forking_thread);

// Whether a call of the loader by this thread may go on now: no fork is
// under way, or the thread's own is.
bool may_call_loader_now(uint32_t thread);
// Blocks until may_call_loader_now(thread).
void wait_for_forks_under_way(uint32_t thread);

// In a child: no fork is under way there.
void forget_forks_under_way();

}  // namespace wox_process
