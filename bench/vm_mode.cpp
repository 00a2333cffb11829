// Vector-math entries against direct calls of the computing stand-in's
// routines, with n = 1: vdSin through its plain C form against vdSin
// itself, and through its mode form against the plain form plus the two
// vmlSetMode calls the mode form stands for. Run with test-fixtures/computing-vm on the
// library path.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>

#include <benchmark/benchmark.h>

#include "bench_symbol.h"
#include "bench_target.h"

namespace {

using Sin = void (*)(int, const double*, double*);
using ModeSin = void (*)(int, const double*, double*, long long);
using SetMode = unsigned (*)(unsigned);

Sin entry_sin, direct_sin;
ModeSin entry_mode_sin;
SetMode direct_set_mode;
const double angle = 0.75;
double result;

void plain_entry() { entry_sin(1, &angle, &result); }
void direct() { direct_sin(1, &angle, &result); }
void mode_entry() { entry_mode_sin(1, &angle, &result, 0x3); }
void plain_with_two_mode_calls() {
    unsigned previous = direct_set_mode(0x3);
    entry_sin(1, &angle, &result);
    direct_set_mode(previous);
}

void BM_DirectSin(benchmark::State& state) {
    for (auto _ : state) direct(), benchmark::DoNotOptimize(result);
}
BENCHMARK(BM_DirectSin);
void BM_PlainEntrySin(benchmark::State& state) {
    for (auto _ : state) plain_entry(), benchmark::DoNotOptimize(result);
}
BENCHMARK(BM_PlainEntrySin);
void BM_PlainEntryAndTwoSetMode(benchmark::State& state) {
    for (auto _ : state) plain_with_two_mode_calls(), benchmark::DoNotOptimize(result);
}
BENCHMARK(BM_PlainEntryAndTwoSetMode);
void BM_ModeEntrySin(benchmark::State& state) {
    for (auto _ : state) mode_entry(), benchmark::DoNotOptimize(result);
}
BENCHMARK(BM_ModeEntrySin);

// The fastest of several timed runs, per call.
double seconds_per_call(void (*call)()) {
    constexpr int kCalls = 5'000'000;
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCalls; ++i) call(), benchmark::DoNotOptimize(result);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds < best) best = seconds;
    }
    return best / kCalls;
}

}  // namespace

int main(int argc, char** argv) {
    void* library = dlopen(WOX_LIBRARY_PATH, RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    entry_sin = symbol<Sin>(library, "vdSin");
    entry_mode_sin = symbol<ModeSin>(library, "vmdSin");
    mode_entry();  // loads the back end, fills the slots of vdSin and VMLSETMODE_
    void* backend = dlopen(WOX_VM_INTERFACE, RTLD_NOW | RTLD_NOLOAD);
    if (!backend) {
        std::fprintf(stderr, "the vector-math stand-in %s is not loaded: run with test-fixtures/computing-vm on the library path\n",
                     WOX_VM_INTERFACE);
        return 1;
    }
    direct_sin = symbol<Sin>(backend, "vdSin");
    direct_set_mode = symbol<SetMode>(backend, "vmlSetMode");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    double plain = seconds_per_call(plain_entry), base = seconds_per_call(direct);
    double mode = seconds_per_call(mode_entry), reference = seconds_per_call(plain_with_two_mode_calls);
    std::printf("vdSin, n = 1: plain C form / direct call: %.1f ns / %.1f ns = %s\n", plain * 1e9, base * 1e9,
                against_target(plain / base, "x", Bound::at_most, 1.05).c_str());
    std::printf("vmdSin, n = 1: mode form / (plain form + 2 vmlSetMode): %.1f ns / %.1f ns = %s\n",
                mode * 1e9, reference * 1e9, against_target(mode / reference, "x", Bound::at_most, 1.15).c_str());
    return targets_status();
}
