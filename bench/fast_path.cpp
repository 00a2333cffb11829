// Fast path of an entry against a direct call of the back-end routine it
// resolves. Run with the stand-in back ends on the library path. (Start-up
// is measured by wox_bench_startup, in fresh processes.)
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "bench_symbol.h"
#include "bench_target.h"

namespace {

using Query = int (*)();
Query through_library;
Query direct;

void BM_Direct(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(direct());
}
BENCHMARK(BM_Direct);

void BM_ThroughEntry(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(through_library());
}
BENCHMARK(BM_ThroughEntry);

double seconds_per_call(Query function) {
    constexpr int kCalls = 20'000'000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(function());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kCalls;
}

}  // namespace

int main(int argc, char** argv) {
    void* library = dlopen(WOX_LIBRARY_PATH, RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    through_library = symbol<Query>(library, "WOX_Get_Max_Threads");
    through_library();

    void* core = dlopen(WOX_STANDIN_CORE, RTLD_NOW | RTLD_NOLOAD);
    if (!core) core = dlopen(WOX_STANDIN_CORE, RTLD_NOW);
    direct = symbol<Query>(core, "WOX_GET_MAX_THREADS");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    double ratio = seconds_per_call(through_library) / seconds_per_call(direct);
    std::printf("through entry / direct: %s\n", against_target(ratio, "x", Bound::at_most, 1.05).c_str());
    return targets_status();
}
