#include "thread_tokens.h"

#include <pthread.h>

#include <atomic>

namespace wox_process {

namespace {

// The key's value: the token in the low half, the flags in the high half.
pthread_key_t thread_key;
bool thread_key_made = false;
std::atomic<uint32_t> last_token{0};
void (*thread_ending)(ThreadState) = nullptr;

ThreadState unpack_state(const void* value) {
    const auto word = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
    return {static_cast<uint32_t>(word), static_cast<uint32_t>(word >> 32)};
}

uint32_t new_token() {
    uint32_t token;
    do token = last_token.fetch_add(1, std::memory_order_relaxed) + 1;
    while (token == 0);
    return token;
}

// Without a key: the thread's id, high bit set so that it meets no counted
// token. Unique among the threads alive, which is all a lock needs there.
uint32_t token_without_key() { return static_cast<uint32_t>(pthread_self() >> 12) | 0x80000000u; }

void end_of_thread(void* value) {
    if (thread_ending) thread_ending(unpack_state(value));
}

// Before any other constructor of the library: a lock may name its holder.
__attribute__((constructor(101))) void make_thread_key() {
    thread_key_made = pthread_key_create(&thread_key, end_of_thread) == 0;
}

// A library opened with dlopen may be closed again: no thread may then
// call a destructor that was unmapped with it.
__attribute__((destructor)) void delete_thread_key() {
    if (thread_key_made) pthread_key_delete(thread_key);
    thread_key_made = false;
}

}  // namespace

ThreadState peek_this_thread() {
    if (!thread_key_made) return {token_without_key(), 0};
    return unpack_state(pthread_getspecific(thread_key));
}

ThreadState this_thread() {
    ThreadState state = peek_this_thread();
    if (state.token == 0) {
        state.token = new_token();
        keep_this_thread(state);
    }
    return state;
}

void keep_this_thread(const ThreadState& state) {
    if (!thread_key_made) return;
    const uint64_t word = state.token | uint64_t{state.flags} << 32;
    pthread_setspecific(thread_key, reinterpret_cast<void*>(static_cast<uintptr_t>(word)));
}

bool keeps_thread_state() { return thread_key_made; }

void call_when_a_thread_ends(void (*ending)(ThreadState)) { thread_ending = ending; }

Worker this_worker() {
    Worker worker{this_thread().token, kNoClock};
    clockid_t clock;
    if (pthread_getcpuclockid(pthread_self(), &clock) == 0) worker.clock = clock;
    return worker;
}

uint64_t pack(Worker worker) { return uint64_t{worker.token} << 32 | static_cast<uint32_t>(worker.clock); }

Worker unpack(uint64_t packed) {
    return {static_cast<uint32_t>(packed >> 32), static_cast<clockid_t>(static_cast<uint32_t>(packed))};
}

}  // namespace wox_process
