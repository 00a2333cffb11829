// Cost of the entry stubs in front of the open back end on the reference
// provider (WOX_PROVIDER=reference): the reference ddot_ with n = 1 called
// directly and through this library's ddot_ (jump form), the reference
// dgemm_ with 1x1 matrices directly and through dgemm_ (call form: two
// hidden lengths appended), the load of the library and the first call of
// an entry (back-end load plus resolution).
// The back end adds one indirect jump of its own; calling its thunks
// directly ("back end") separates that from the stubs' cost. Run with
// build/backend on the library path and WOX_PROVIDER=reference
// (scripts/bench.sh).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench_symbol.h"
#include "bench_target.h"

namespace {

using Ddot = double (*)(const int*, const double*, const int*, const double*, const int*);
using Dgemm = void (*)(const char*, const char*, const int*, const int*, const int*, const double*,
                       const double*, const int*, const double*, const int*, const double*, double*,
                       const int*, size_t, size_t);

Ddot ddot_direct, ddot_backend, ddot_through;
Dgemm dgemm_direct, dgemm_backend, dgemm_through;

const int one = 1;
const double x = 1.5, y = 2.0, alpha = 1.0, beta = 0.0;
double c = 0;

inline double call_ddot(Ddot f) { return f(&one, &x, &one, &y, &one); }
inline void call_dgemm(Dgemm f) {
    f("N", "N", &one, &one, &one, &alpha, &x, &one, &y, &one, &beta, &c, &one, 1, 1);
}

void BM_DdotDirect(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(call_ddot(ddot_direct));
}
void BM_DdotThrough(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(call_ddot(ddot_through));
}
void BM_DdotBackEnd(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(call_ddot(ddot_backend));
}
void BM_DgemmBackEnd(benchmark::State& state) {
    for (auto _ : state) {
        call_dgemm(dgemm_backend);
        benchmark::ClobberMemory();
    }
}
void BM_DgemmDirect(benchmark::State& state) {
    for (auto _ : state) {
        call_dgemm(dgemm_direct);
        benchmark::ClobberMemory();
    }
}
void BM_DgemmThrough(benchmark::State& state) {
    for (auto _ : state) {
        call_dgemm(dgemm_through);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DdotDirect);
BENCHMARK(BM_DdotBackEnd);
BENCHMARK(BM_DdotThrough);
BENCHMARK(BM_DgemmDirect);
BENCHMARK(BM_DgemmBackEnd);
BENCHMARK(BM_DgemmThrough);

// Best of several timed loops, alternating the two sides so that drift in
// the machine's speed does not favour one.
template <typename Call>
double best_seconds_per_call(Call call) {
    constexpr int kCalls = 2'000'000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kCalls;
}

template <typename Direct, typename Through>
double ratio(Direct direct, Through through) {
    double best_direct = 1e9, best_through = 1e9;
    for (int round = 0; round < 7; ++round) {
        best_direct = std::min(best_direct, best_seconds_per_call(direct));
        best_through = std::min(best_through, best_seconds_per_call(through));
    }
    return best_through / best_direct;
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    auto start = std::chrono::steady_clock::now();
    void* library = dlopen(WOX_LIBRARY_PATH, RTLD_LAZY | RTLD_LOCAL);
    double load_ms = milliseconds_since(start);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    ddot_through = symbol<Ddot>(library, "ddot_");
    start = std::chrono::steady_clock::now();
    double first = call_ddot(ddot_through);
    double first_call_ms = milliseconds_since(start);
    if (first != x * y) {
        std::fprintf(stderr,
                     "ddot_ through the library gave %g, not %g: is build/backend on the library path?\n",
                     first, x * y);
        return 1;
    }
    dgemm_through = symbol<Dgemm>(library, "dgemm_");
    call_dgemm(dgemm_through);

    // The reference library the back end opened (the same object).
    void* reference = dlopen(WOX_REFERENCE_BLAS, RTLD_LAZY | RTLD_NOLOAD);
    if (!reference) {
        std::fprintf(stderr, "the back end did not open %s\n", WOX_REFERENCE_BLAS);
        return 1;
    }
    ddot_direct = symbol<Ddot>(reference, "ddot_");
    dgemm_direct = symbol<Dgemm>(reference, "dgemm_");
    void* core = dlopen("libwox_core.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!core) {
        std::fprintf(stderr, "the open back end is not loaded\n");
        return 1;
    }
    ddot_backend = symbol<Ddot>(core, "DDOT");
    dgemm_backend = symbol<Dgemm>(core, "DGEMM");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    double ddot_ratio = ratio([] { benchmark::DoNotOptimize(call_ddot(ddot_direct)); },
                              [] { benchmark::DoNotOptimize(call_ddot(ddot_through)); });
    double dgemm_ratio = ratio(
        [] {
            call_dgemm(dgemm_direct);
            benchmark::ClobberMemory();
        },
        [] {
            call_dgemm(dgemm_through);
            benchmark::ClobberMemory();
        });
    double ddot_stub = ratio([] { benchmark::DoNotOptimize(call_ddot(ddot_backend)); },
                             [] { benchmark::DoNotOptimize(call_ddot(ddot_through)); });
    double dgemm_stub = ratio(
        [] {
            call_dgemm(dgemm_backend);
            benchmark::ClobberMemory();
        },
        [] {
            call_dgemm(dgemm_through);
            benchmark::ClobberMemory();
        });
    std::printf("library load (dlopen of libwox_rt.so.2): %s\n",
                against_target(load_ms, " ms", Bound::below, 2).c_str());
    std::printf("first call of ddot_ (back-end load + resolution): %.3f ms\n", first_call_ms);
    std::printf("ddot_ n=1, through / direct (jump form): %s\n",
                against_target(ddot_ratio, "x", Bound::at_most, 1.05).c_str());
    std::printf("dgemm_ 1x1, through / direct (call form): %s\n",
                against_target(dgemm_ratio, "x", Bound::at_most, 1.15).c_str());
    std::printf("the entry stubs alone, through / back-end thunk: ddot_ %.3fx, dgemm_ %.3fx\n", ddot_stub,
                dgemm_stub);
    return targets_status();
}
