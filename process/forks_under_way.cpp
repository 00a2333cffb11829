#include "forks_under_way.h"

#include <atomic>

#include "fork_steps.h"
#include "futex_word.h"

namespace wox_process {

namespace {

// The threads whose fork is under way, and their count: a call by any
// other thread waits until it is 0.
constexpr int kMostForkingThreads = 8;
std::atomic<uint32_t> forking_threads[kMostForkingThreads];
std::atomic<uint32_t> forks_under_way{0};

bool is_forking(uint32_t token) {
    for (const auto& forking : forking_threads)
        if (forking.load(std::memory_order_relaxed) == token) return true;
    return false;
}

}  // namespace

void note_fork_under_way(uint32_t forking_thread) {
    if (is_forking(forking_thread)) return;
    for (auto& forking : forking_threads) {
        uint32_t free = 0;
        if (forking.compare_exchange_strong(free, forking_thread, std::memory_order_relaxed)) {
            forks_under_way.fetch_add(1, std::memory_order_seq_cst);
            return;
        }
    }
}

void note_fork_over(uint32_t forking_thread) {
    if (forking_thread == 0) return;
    for (auto& forking : forking_threads) {
        uint32_t mine = forking_thread;
        if (forking.compare_exchange_strong(mine, 0, std::memory_order_relaxed)) {
            forks_under_way.fetch_sub(1, std::memory_order_seq_cst);
            wake_all(forks_under_way);
            return;
        }
    }
}

bool may_call_loader_now(uint32_t thread) {
    return forks_under_way.load(std::memory_order_seq_cst) == 0 || is_forking(thread);
}

void wait_for_forks_under_way(uint32_t thread) {
    for (;;) {
        // A child whose repair has not run still has the count of the fork
        // that made it.
        if (!fork_repair_done()) repair_after_fork();
        const uint32_t under_way = forks_under_way.load(std::memory_order_seq_cst);
        if (under_way == 0 || is_forking(thread)) return;
        block_while(forks_under_way, under_way);
    }
}

void forget_forks_under_way() {
    for (auto& forking : forking_threads) forking.store(0, std::memory_order_relaxed);
    forks_under_way.store(0, std::memory_order_relaxed);
}

}  // namespace wox_process
