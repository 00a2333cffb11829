// The back end's allocation from several threads at once: WOX_malloc and
// WOX_free of 64- to 256-byte blocks at the default alignment (64), from 1,
// 2, 4 and 8 threads, in millions of pairs (one allocation and one release)
// per second, beside the C library's malloc and free in the same pattern.
// Each thread keeps its last 16 blocks: a pair releases the oldest and
// allocates one in its place. A measurement starts its threads, lets them
// run for a fixed time and counts the pairs they completed. Each round
// measures every side and thread count once, in an order that rotates from
// round to round; the report gives medians and quartiles over the rounds,
// and the verdict judges the median per-round ratio of the back end's rate
// from 8 threads to its rate from 1 thread:
//   - 8 threads at least as fast per second as 1 thread.
// The library is opened with dlopen; it finds the back end on the library
// path (scripts/bench.sh puts the build's there).
//
//   wox_bench_allocation [--rounds N] [--warmup N] [--milliseconds N]
//                        [--library PATH]
//
// --rounds counts the rounds (default 11), --warmup the rounds discarded
// first (default 1), --milliseconds the time of each measurement (default
// 200).
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_target.h"
#include "fresh_process.h"

namespace {

using namespace fresh_process;
using Clock = std::chrono::steady_clock;

constexpr int kThreadCounts[] = {1, 2, 4, 8};
constexpr int kKeptBlocks = 16;
constexpr int kSizes = 1024;  // a thread's sequence of block sizes, repeated
constexpr double kScalingTarget = 1.0;

struct Allocator {
    const char* label;  // "back end": WOX_malloc and WOX_free; "C library": malloc and free
    void* (*allocate)(size_t size);
    void (*release)(void* block);
};

void* (*wox_malloc)(size_t, int) = nullptr;
void (*wox_free)(void*) = nullptr;

const Allocator kAllocators[] = {
    {"back end", [](size_t size) { return wox_malloc(size, 64); }, [](void* block) { wox_free(block); }},
    {"C library", [](size_t size) { return std::malloc(size); }, [](void* block) { std::free(block); }},
};

struct Options {
    RoundOptions rounds;
    int milliseconds = 200;
};

Options parse(int argc, char** argv) {
    Options options;
    options.rounds.rounds = 11;
    options.rounds.warmup = 1;
    options.rounds.library = WOX_LIBRARY_PATH;
    parse_options(argc, argv, options.rounds, [&](const std::string& option, const char* value) {
        if (option != "--milliseconds") return false;
        options.milliseconds = std::max(1, to_count(value, "--milliseconds"));
        return true;
    });
    // Its threads run where the system puts them, and one process holds one
    // back end.
    if (options.rounds.cpu >= 0 || !options.rounds.compared.empty()) die("takes neither --cpu nor --compare");
    return options;
}

// One thread's work until `stop`: the pairs it completed.
uint64_t churn(const Allocator& allocator, unsigned seed, const std::atomic<bool>& go, const std::atomic<bool>& stop) {
    std::vector<size_t> sizes(kSizes);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t& size : sizes) {
        state = state * 1664525u + 1013904223u;
        size = 64 + (state >> 8) % 193;
    }
    void* kept[kKeptBlocks] = {};
    while (!go.load(std::memory_order_acquire)) {
    }
    uint64_t pairs = 0;
    for (unsigned next = 0; !stop.load(std::memory_order_relaxed); ++pairs, next = (next + 1) % kSizes) {
        void*& slot = kept[next % kKeptBlocks];
        allocator.release(slot);
        slot = allocator.allocate(sizes[next]);
        if (!slot) die(std::string(allocator.label) + ": no memory");
    }
    for (void* block : kept) allocator.release(block);
    return pairs;
}

// Millions of pairs per second from `threads` threads.
double measure(const Allocator& allocator, int threads, int milliseconds) {
    std::atomic<bool> go{false}, stop{false};
    std::vector<uint64_t> pairs(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] { pairs[static_cast<size_t>(t)] = churn(allocator, static_cast<unsigned>(t), go, stop); });
    const Clock::time_point start = Clock::now();
    go.store(true, std::memory_order_release);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    stop.store(true, std::memory_order_relaxed);
    const Clock::time_point end = Clock::now();
    for (std::thread& worker : workers) worker.join();
    uint64_t total = 0;
    for (uint64_t count : pairs) total += count;
    return static_cast<double>(total) / std::chrono::duration<double>(end - start).count() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    program_name = "wox_bench_allocation";
    const Options options = parse(argc, argv);
    void* library = dlopen(options.rounds.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) die(std::string("cannot open the library: ") + dlerror());
    wox_malloc = reinterpret_cast<void* (*)(size_t, int)>(dlsym(library, "WOX_malloc"));
    wox_free = reinterpret_cast<void (*)(void*)>(dlsym(library, "WOX_free"));
    if (!wox_malloc || !wox_free) die("the library lacks WOX_malloc or WOX_free");
    wox_free(wox_malloc(64, 64));  // the back end opens here, not in a measurement

    constexpr size_t kAllocatorCount = sizeof kAllocators / sizeof kAllocators[0];
    constexpr size_t kCountCount = sizeof kThreadCounts / sizeof kThreadCounts[0];
    std::vector<Series> series;
    for (const Allocator& allocator : kAllocators)
        for (int threads : kThreadCounts)
            series.push_back({std::string(allocator.label) + ", " + std::to_string(threads) +
                                  (threads == 1 ? " thread" : " threads"),
                              {}});
    run_rounds(series.size(), options.rounds, [&](size_t side, bool counted) {
        const double rate = measure(kAllocators[side / kCountCount], kThreadCounts[side % kCountCount], options.milliseconds);
        if (counted) series[side].values.push_back(rate);
    });

    std::printf("Allocation and release of 64- to 256-byte blocks, %d rounds of %d ms per side\n"
                "(back end: WOX_malloc and WOX_free; C library: malloc and free):\n",
                options.rounds.rounds, options.milliseconds);
    print_summary_header("millions of pairs per second");
    for (const Series& side : series) print_summary(side);
    for (size_t allocator = 0; allocator < kAllocatorCount; ++allocator) {
        const Series& one = series[allocator * kCountCount];
        const Series& eight = series[allocator * kCountCount + kCountCount - 1];
        const double ratio = median(per_round_ratios(eight, one));
        if (allocator == 0) {
            std::printf("  %s, 8 threads over 1 thread (median per-round ratio): %s\n", kAllocators[allocator].label,
                        against_target(ratio, "x", Bound::at_least, kScalingTarget).c_str());
        } else {
            std::printf("  %s, 8 threads over 1 thread (median per-round ratio): %.3fx\n", kAllocators[allocator].label,
                        ratio);
        }
    }
    return targets_status();
}
