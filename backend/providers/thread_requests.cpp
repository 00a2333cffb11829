/*
 * Keeps one asked-for count per target and settles which count a group's provider must compute
 * with: 1 under the sequential threading layer, else its domain's own count, else the count for
 * all. Every count is held to the processors this process may run on, as sched_getaffinity reports
 * them, with sysconf as the last answer. OMP_NUM_THREADS is read and parsed once, and the result
 * is kept in an atomic that later calls read.
 */
#include "thread_requests.h"

#include <errno.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "decision_trace.h"
#include "dynamic_loader.h"
#include "openmp_environment.h"

namespace wox_backend {

namespace {

constexpr const char* kOpenmpThreadsVariable = "OMP_NUM_THREADS";

// Its first count, once read; -1 before.
std::atomic<int> openmp_environment_threads{-1};

}  // namespace

ThreadTarget domain_of(ProviderGroup group) {
    if (fft_group(group)) return ThreadTarget::fft;
    return vector_math_group(group) ? ThreadTarget::vector_math : ThreadTarget::blas;
}

bool reaches(ThreadTarget target, ProviderGroup group) {
    return target == ThreadTarget::all || target == domain_of(group);
}

bool ThreadRequests::record(ThreadTarget target, int threads, const char* origin) {
    // A count below 1 is stored as 0, meaning nothing asked. For example, record(blas, 0) clears
    // the blas count, so wanted() falls back to the count for all.
    const WantedCount asked{threads > 0 ? bounded_threads(threads) : 0, origin};
    if (target == ThreadTarget::all && asked.threads == 0) return false;
    counts_[static_cast<int>(target)] = asked;
    return true;
}

WantedCount ThreadRequests::wanted(ProviderGroup group) const {
    if (sequential_layer()) return {1, "the sequential threading layer"};
    const WantedCount& own = counts_[static_cast<int>(domain_of(group))];
    // For example, blas 0 and all 4 give 4 with the origin of the count for all; all 0 too gives
    // threads 0.
    return own.threads > 0 ? own : counts_[static_cast<int>(ThreadTarget::all)];
}

WantedCount openmp_environment_count() {
    int threads = openmp_environment_threads.load(std::memory_order_acquire);
    if (threads < 0) {
        const char* value = std::getenv(kOpenmpThreadsVariable);
        threads = openmp_thread_count(value);
        int unread = -1;
        // Only the caller whose exchange replaces -1 writes the trace, so racing first calls trace
        // the variable at most once.
        if (openmp_environment_threads.compare_exchange_strong(unread, threads, std::memory_order_acq_rel) && value) {
            const int held = bounded_threads(threads);
            if (threads > 0)
                trace_decision("vector math's long vectors: %d thread%s at most, from %s", held, held == 1 ? "" : "s",
                               kOpenmpThreadsVariable);
            else
                trace_decision("%s=\"%.32s\" is no count libgomp takes (a list of counts above 0): passed over, as "
                               "libgomp passes it over", kOpenmpThreadsVariable, value);
        }
    }
    return {threads > 0 ? bounded_threads(threads) : 0, kOpenmpThreadsVariable};
}

int most_threads() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
    // A kernel whose set is larger than 1,024 processors (EINVAL): larger
    // sets until it fits.
    for (int processors = 2048; errno == EINVAL && processors <= (1 << 22); processors *= 2) {
        cpu_set_t* larger = CPU_ALLOC(processors);
        if (!larger) break;
        const size_t size = CPU_ALLOC_SIZE(processors);
        // A failed call leaves errno set; the loop goes on doubling only while it is EINVAL, up to
        // 4,194,304 processors.
        const int count = sched_getaffinity(0, size, larger) == 0 ? CPU_COUNT_S(size, larger) : 0;
        CPU_FREE(larger);
        if (count > 0) return count;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

int bounded_threads(int threads) {
    // 0 and negative counts pass through unchanged. For example, 64 asked by a process allowed 8
    // processors gives 8.
    if (threads < 1) return threads;
    const int most = most_threads();
    return threads > most ? most : threads;
}

bool sequential_layer() {
    auto ask = reinterpret_cast<int (*)(void)>(
        wox_process::dynamic_loader::symbol(RTLD_DEFAULT, "wox_backend_layer_is_sequential"));
    return ask && ask() != 0;
}

}  // namespace wox_backend
