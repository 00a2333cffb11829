// Vector math through the library (over the open back end, which computes
// with SLEEF) against the same functions computed in the caller's own code:
//   - each routine at n = 1, 4, 16, 1000 and 100,000 against a loop of the
//     C library's function (r[i] = exp(a[i])), and against SLEEF's vector
//     functions called directly (the same vector code the back end chose,
//     the tail through a padded vector, the strided arrays gathered into a
//     buffer). Each round times a batch of calls of each side, in an order
//     that rotates; the verdicts judge the median per-round ratios, in time
//     over the libm loop: vdExp, vdSin, vdLn, vsPowx and vdPow at most 1.25x
//     at n = 1, 1.1x at n = 4 and below 1x at n = 16; at n = 1000 every
//     routine at least 1.5 times the libm loop's speed and 3 times in
//     geometric mean, and from n = 1000 at most 1.1x SLEEF's direct time;
//   - vdSin of 2^24 elements with 1, 2, 4 and 8 threads allowed
//     (WOX_Domain_Set_Num_Threads for vector math): the wall time, the
//     speed-up over one thread, and the processor time over the wall time,
//     which with 4 threads allowed must be at least 1.5 under a threaded
//     layer (where the process may run on 2 processors or more).
// The short vectors (up to 1000) run pinned to one CPU; 100,000 elements and
// the long vector on every CPU the process may run on (100,000 elements may
// share out over threads).
//
//   wox_bench_vector_math [--rounds N] [--warmup N] [--cpu N] [--library PATH]
//                         [--layer NAME] [--long-rounds N]
//
// --layer sets the threading layer (WOX_THREADING_LAYER) the library loads;
// --long-rounds counts the calls of the long vector per thread count
// (default 5). Run with the back end (build/backend) on the library path.
#include <dlfcn.h>
#include <immintrin.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_symbol.h"
#include "bench_target.h"
#include "fresh_process.h"

namespace {

using namespace fresh_process;
using Clock = std::chrono::steady_clock;

constexpr int kLengths[] = {1, 4, 16, 1000, 100000};
constexpr int kBatchElements = 40000;  // elements per side, call batch and round: about 0.1 ms to 1 ms
constexpr int kStride = 2;             // vdExpI's increments
constexpr int kLongLength = 1 << 24;
constexpr double kEachTarget = 1.5, kMeanTarget = 3, kDirectTarget = 1.1, kProcessorTimeTarget = 1.5;
// Time over the libm loop of the short-call routines, by length.
constexpr double kOneTarget = 1.25, kFourTarget = 1.1, kSixteenTarget = 1.0;
const char* const kShortCallRoutines[] = {"vdExp", "vdSin", "vdLn", "vsPowx", "vdPow"};

using OneD = void (*)(int, const double*, double*);
using OneF = void (*)(int, const float*, float*);
using TwoD = void (*)(int, const double*, const double*, double*);
using TwoF = void (*)(int, const float*, const float*, float*);
using PowxF = void (*)(int, const float*, float, float*);
using StridedD = void (*)(int, const double*, int, double*, int);
using SetDomainThreads = void (*)(int, int);
using GetDomainThreads = int (*)(int);
constexpr int kDomainVml = 3;  // WOX_DOMAIN_VML

// ------------------------------------------------------------ SLEEF direct
// The widest code the processor runs, as the back end chooses it.
struct Code {
    const char* suffix;
    int double_lanes;
};
Code widest_code() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return {"avx512f", 8};
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return {"avx2", 4};
    return {"sse2", 2};
}

// A caller's loop over SLEEF's vector function `sleef` of one or two
// arguments: whole vectors, then the tail in a vector padded with zeros.
#define DIRECT_LOOPS(code, isa, T, V, lanes, load, store)                                               \
    __attribute__((target(isa))) void direct_##code##_##T(const void* sleef, int n, const T* a, const T* b, \
                                                             T* r) {                                       \
        int i = 0;                                                                                         \
        if (b) {                                                                                           \
            auto function = reinterpret_cast<V (*)(V, V)>(sleef);                                          \
            for (; i + lanes <= n; i += lanes) store(r + i, function(load(a + i), load(b + i)));           \
        } else {                                                                                           \
            auto function = reinterpret_cast<V (*)(V)>(sleef);                                             \
            for (; i + lanes <= n; i += lanes) store(r + i, function(load(a + i)));                        \
        }                                                                                                  \
        if (i == n) return;                                                                                \
        T tail_a[lanes] = {}, tail_b[lanes] = {}, tail_r[lanes];                                           \
        std::memcpy(tail_a, a + i, (n - i) * sizeof(T));                                                   \
        if (b) std::memcpy(tail_b, b + i, (n - i) * sizeof(T));                                            \
        direct_##code##_##T(sleef, lanes, tail_a, b ? tail_b : nullptr, tail_r);                           \
        std::memcpy(r + i, tail_r, (n - i) * sizeof(T));                                                   \
    }
DIRECT_LOOPS(avx512f, "avx512f", double, __m512d, 8, _mm512_loadu_pd, _mm512_storeu_pd)
DIRECT_LOOPS(avx512f, "avx512f", float, __m512, 16, _mm512_loadu_ps, _mm512_storeu_ps)
DIRECT_LOOPS(avx2, "avx2,fma", double, __m256d, 4, _mm256_loadu_pd, _mm256_storeu_pd)
DIRECT_LOOPS(avx2, "avx2,fma", float, __m256, 8, _mm256_loadu_ps, _mm256_storeu_ps)
DIRECT_LOOPS(sse2, "sse2", double, __m128d, 2, _mm_loadu_pd, _mm_storeu_pd)
DIRECT_LOOPS(sse2, "sse2", float, __m128, 4, _mm_loadu_ps, _mm_storeu_ps)

template <typename T>
using DirectLoop = void (*)(const void*, int, const T*, const T*, T*);

struct Direct {
    void* library = nullptr;
    Code code;
    DirectLoop<double> loop_d;
    DirectLoop<float> loop_f;

    Direct() : code(widest_code()) {
        library = dlopen("libsleef.so.3", RTLD_LAZY | RTLD_LOCAL);
        if (!library) die(std::string("cannot open SLEEF: ") + dlerror());
        const std::string suffix = code.suffix;
        loop_d = suffix == "avx512f" ? direct_avx512f_double : suffix == "avx2" ? direct_avx2_double : direct_sse2_double;
        loop_f = suffix == "avx512f" ? direct_avx512f_float : suffix == "avx2" ? direct_avx2_float : direct_sse2_float;
    }
    // Sleef_<name><d|f><lanes>_<accuracy><code>
    const void* function(const char* name, char precision, const char* accuracy) const {
        char symbol_name[64];
        const int lanes = precision == 'f' ? 2 * code.double_lanes : code.double_lanes;
        std::snprintf(symbol_name, sizeof symbol_name, "Sleef_%s%c%d_%s%s", name, precision, lanes, accuracy,
                      code.suffix);
        return symbol<const void*>(library, symbol_name);
    }
};

// ------------------------------------------------------------ sides
// A function measured three ways; each side computes `result` from the
// arguments.
struct Case {
    std::string name;
    std::vector<double> a, b, result;  // double precision, or the floats' values
    std::vector<float> a_f, b_f, result_f;
    std::function<void()> sides[3];  // library, libm loop, SLEEF direct
};

const char* const kSideLabels[3] = {"through the library", "libm loop", "SLEEF direct"};

std::vector<double> uniform(size_t count, double low, double high, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> value(low, high);
    std::vector<double> values(count);
    for (double& v : values) v = value(engine);
    return values;
}

// Whether two results agree to a few units in the last place: the sides
// compute the same function.
bool agree(double got, double want, double epsilon) {
    return got == want || std::fabs(got - want) <= 4 * epsilon * std::fabs(want);
}

// The cases of one length, each side a closure over its case (the list
// keeps its place: room for all is made first).
std::vector<Case> cases(void* library, const Direct& direct, int length) {
    std::vector<Case> list;
    list.reserve(16);
    auto added = [&](const char* name) -> Case& {
        list.push_back(Case{});
        list.back().name = name;
        return list.back();
    };
    auto one_d = [&](const char* routine, double (*libm)(double), const char* sleef, double low, double high) {
        Case& c = added(routine);
        c.a = uniform(length, low, high, static_cast<unsigned>(list.size()));
        c.result.resize(length);
        auto through = symbol<OneD>(library, routine);
        const void* function = direct.function(sleef, 'd', "u10");
        c.sides[0] = [through, &c, length] { through(length, c.a.data(), c.result.data()); };
        c.sides[1] = [libm, &c, length] {
            for (int i = 0; i < length; ++i) c.result[i] = libm(c.a[i]);
        };
        c.sides[2] = [&direct, function, &c, length] {
            direct.loop_d(function, length, c.a.data(), nullptr, c.result.data());
        };
    };
    // Single precision; `b` a second argument's range, or with `scalar` one
    // exponent for all.
    auto single = [&](const char* routine, const char* sleef, const char* accuracy, double low, double high,
                      float (*libm)(float), float (*libm2)(float, float) = nullptr, double b_low = 0,
                      double b_high = 0, bool scalar = false) {
        Case& c = added(routine);
        for (double value : uniform(length, low, high, static_cast<unsigned>(list.size())))
            c.a_f.push_back(static_cast<float>(value));
        if (libm2)
            for (double value : uniform(length, b_low, b_high, static_cast<unsigned>(list.size()) + 100))
                c.b_f.push_back(scalar ? static_cast<float>(b_low) : static_cast<float>(value));
        c.result_f.resize(length);
        const void* function = direct.function(sleef, 'f', accuracy);
        if (!libm2) {
            auto through = symbol<OneF>(library, routine);
            c.sides[0] = [through, &c, length] { through(length, c.a_f.data(), c.result_f.data()); };
            c.sides[1] = [libm, &c, length] {
                for (int i = 0; i < length; ++i) c.result_f[i] = libm(c.a_f[i]);
            };
        } else if (scalar) {
            auto through = symbol<PowxF>(library, routine);
            c.sides[0] = [through, &c, length] { through(length, c.a_f.data(), c.b_f[0], c.result_f.data()); };
            c.sides[1] = [libm2, &c, length] {
                const float exponent = c.b_f[0];
                for (int i = 0; i < length; ++i) c.result_f[i] = libm2(c.a_f[i], exponent);
            };
        } else {
            auto through = symbol<TwoF>(library, routine);
            c.sides[0] = [through, &c, length] { through(length, c.a_f.data(), c.b_f.data(), c.result_f.data()); };
            c.sides[1] = [libm2, &c, length] {
                for (int i = 0; i < length; ++i) c.result_f[i] = libm2(c.a_f[i], c.b_f[i]);
            };
        }
        c.sides[2] = [&direct, function, &c, length] {
            direct.loop_f(function, length, c.a_f.data(), c.b_f.empty() ? nullptr : c.b_f.data(), c.result_f.data());
        };
    };
    one_d("vdExp", std::exp, "exp", -50, 50);
    one_d("vdLn", std::log, "log", 1e-3, 1e6);
    one_d("vdSin", std::sin, "sin", -100, 100);
    one_d("vdCos", std::cos, "cos", -100, 100);
    one_d("vdCbrt", std::cbrt, "cbrt", -1e6, 1e6);
    one_d("vdAtan", std::atan, "atan", -100, 100);

    Case& power = added("vdPow");
    power.a = uniform(length, 1e-3, 10, 11);
    power.b = uniform(length, -20, 20, 12);
    power.result.resize(length);
    auto pow_routine = symbol<TwoD>(library, "vdPow");
    const void* pow_function = direct.function("pow", 'd', "u10");
    power.sides[0] = [pow_routine, &power, length] {
        pow_routine(length, power.a.data(), power.b.data(), power.result.data());
    };
    power.sides[1] = [&power, length] {
        for (int i = 0; i < length; ++i) power.result[i] = std::pow(power.a[i], power.b[i]);
    };
    power.sides[2] = [&direct, pow_function, &power, length] {
        direct.loop_d(pow_function, length, power.a.data(), power.b.data(), power.result.data());
    };

    single("vsExp", "exp", "u10", -40, 40, expf);
    single("vsPowx", "pow", "u10", 1e-3, 10, nullptr, powf, 2.5, 2.5, true);
    single("vsPowr", "pow", "u10", 1e-3, 10, nullptr, powf, -20, 20);
    single("vsSin", "sin", "u10", -100, 100, sinf);
    single("vsSinpi", "sinpi", "u05", 0.01, 0.49, [](float x) { return static_cast<float>(std::sin(M_PI * x)); });

    Case& strided = added("vdExpI");
    strided.a = uniform(length * kStride, -50, 50, 14);
    strided.result.resize(length * kStride);
    auto strided_routine = symbol<StridedD>(library, "vdExpI");
    const void* exp_function = direct.function("exp", 'd', "u10");
    strided.sides[0] = [strided_routine, &strided, length] {
        strided_routine(length, strided.a.data(), kStride, strided.result.data(), kStride);
    };
    strided.sides[1] = [&strided, length] {
        for (int i = 0; i < length; ++i) strided.result[i * kStride] = std::exp(strided.a[i * kStride]);
    };
    // Gathered into a buffer, computed, scattered: as a caller of SLEEF does
    // with strided arrays.
    strided.sides[2] = [&direct, exp_function, &strided, length] {
        constexpr int kChunk = 256;
        double in[kChunk], out[kChunk];
        for (int at = 0; at < length; at += kChunk) {
            const int count = std::min(kChunk, length - at);
            for (int j = 0; j < count; ++j) in[j] = strided.a[(at + j) * kStride];
            direct.loop_d(exp_function, count, in, nullptr, out);
            for (int j = 0; j < count; ++j) strided.result[(at + j) * kStride] = out[j];
        }
    };
    return list;
}

// The sides of a case compute the same values.
void check_agreement(Case& c) {
    const bool single = !c.a_f.empty();
    std::vector<double> results[3];
    for (int side = 0; side < 3; ++side) {
        c.sides[side]();
        if (single)
            results[side].assign(c.result_f.begin(), c.result_f.end());
        else
            results[side] = c.result;
    }
    const double epsilon = single ? 0x1p-23 : 0x1p-52;
    for (size_t i = 0; i < results[0].size(); ++i)
        for (int side = 1; side < 3; ++side)
            if (!agree(results[0][i], results[side][i], epsilon))
                die(c.name + ": the library and the " + kSideLabels[side] + " disagree at element " +
                    std::to_string(i));
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool short_call_routine(const std::string& name) {
    for (const char* routine : kShortCallRoutines)
        if (name == routine) return true;
    return false;
}

// One length: every case's sides, their times and the verdicts of that
// length. Lengths up to 1000 run pinned to one CPU.
void measure_length(const RoundOptions& rounds, void* library, const Direct& direct, int length,
                    const cpu_set_t& allowed) {
    std::vector<Case> list = cases(library, direct, length);
    std::vector<std::vector<Series>> series(list.size());
    for (size_t c = 0; c < list.size(); ++c) {
        check_agreement(list[c]);
        for (const char* label : kSideLabels) series[c].push_back({label, {}});
    }
    const int batch = std::max(1, kBatchElements / length);
    const bool pinned = length <= 1000;
    if (pinned) pin(rounds.cpu);
    RoundOptions these = rounds;
    if (length > 1000) these.rounds = std::max(5, rounds.rounds / 4);
    run_rounds(3, these, [&](size_t side, bool counted) {
        for (size_t c = 0; c < list.size(); ++c) {
            const Clock::time_point start = Clock::now();
            for (int call = 0; call < batch; ++call) list[c].sides[side]();
            const double nanoseconds = seconds_since(start) * 1e9 / (static_cast<double>(batch) * length);
            if (counted) series[c][side].values.push_back(nanoseconds);
        }
    });
    if (pinned && sched_setaffinity(0, sizeof allowed, &allowed) != 0) die("cannot restore the CPU affinity");

    std::printf("n = %d, %d calls per side and round, %d rounds (after %d discarded), SLEEF's %s code, "
                "nanoseconds per element%s\n",
                length, batch, these.rounds, these.warmup, direct.code.suffix, pinned ? "" : " (on every CPU)");
    std::printf("  %-10s %10s %10s %10s %14s %14s\n", "routine", "library", "libm loop", "SLEEF", "over libm",
                "over SLEEF");
    double log_sum = 0;
    for (size_t c = 0; c < list.size(); ++c) {
        const std::vector<double> over_libm = per_round_ratios(series[c][0], series[c][1]);
        const std::vector<double> over_direct = per_round_ratios(series[c][0], series[c][2]);
        const double time_over_libm = quantile(over_libm, 0.5), time_over_direct = quantile(over_direct, 0.5);
        log_sum += std::log(1 / time_over_libm);
        std::printf("  %-10s %10.2f %10.2f %10.2f %13.3fx %13.3fx\n", list[c].name.c_str(), median(series[c][0].values),
                    median(series[c][1].values), median(series[c][2].values), time_over_libm, time_over_direct);
        const bool short_call = short_call_routine(list[c].name);
        if (length == 1 && short_call)
            std::printf("    %s time over the libm loop: %s\n", list[c].name.c_str(),
                        against_target(time_over_libm, "x", Bound::at_most, kOneTarget).c_str());
        if (length == 4 && short_call)
            std::printf("    %s time over the libm loop: %s\n", list[c].name.c_str(),
                        against_target(time_over_libm, "x", Bound::at_most, kFourTarget).c_str());
        if (length == 16 && short_call)
            std::printf("    %s time over the libm loop: %s\n", list[c].name.c_str(),
                        against_target(time_over_libm, "x", Bound::below, kSixteenTarget).c_str());
        if (length == 1000)
            std::printf("    %s speed over the libm loop: %s\n", list[c].name.c_str(),
                        against_target(1 / time_over_libm, "x", Bound::at_least, kEachTarget).c_str());
        if (length >= 1000)
            std::printf("    %s time over SLEEF direct: %s\n", list[c].name.c_str(),
                        against_target(time_over_direct, "x", Bound::at_most, kDirectTarget).c_str());
    }
    if (length == 1000)
        std::printf("geometric mean of the speeds over the libm loop: %s\n",
                    against_target(std::exp(log_sum / static_cast<double>(list.size())), "x", Bound::at_least,
                                   kMeanTarget)
                        .c_str());
    std::printf("\n");
}

void measure_short_vectors(const RoundOptions& rounds, void* library, const cpu_set_t& allowed) {
    const Direct direct;
    for (int length : kLengths) measure_length(rounds, library, direct, length, allowed);
}

double processor_seconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

void measure_long_vector(void* library, int long_rounds, bool sequential) {
    auto sin_routine = symbol<OneD>(library, "vdSin");
    auto set_threads = symbol<SetDomainThreads>(library, "WOX_Domain_Set_Num_Threads");
    auto get_threads = symbol<GetDomainThreads>(library, "WOX_Domain_Get_Max_Threads");
    cpu_set_t allowed;
    const int processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
    std::vector<double> a = uniform(kLongLength, -1000, 1000, 21), r(kLongLength);
    std::printf("vdSin, n = 2^24, %d calls per count, on the %d processors the process may run on%s\n",
                long_rounds, processors, sequential ? " (the sequential layer)" : "");
    std::printf("  %-10s %10s %10s %12s %18s\n", "allowed", "in force", "wall ms", "speed-up", "processor / wall");
    double one_thread = 0;
    for (int threads : {1, 2, 4, 8}) {
        set_threads(threads, kDomainVml);
        sin_routine(kLongLength, a.data(), r.data());  // the threads start
        std::vector<double> walls, ratios;
        for (int round = 0; round < long_rounds; ++round) {
            const double cpu_start = processor_seconds();
            const Clock::time_point start = Clock::now();
            sin_routine(kLongLength, a.data(), r.data());
            const double wall = seconds_since(start);
            walls.push_back(wall);
            ratios.push_back((processor_seconds() - cpu_start) / wall);
        }
        const double wall = median(walls), ratio = median(ratios);
        if (threads == 1) one_thread = wall;
        std::printf("  %-10d %10d %10.1f %11.2fx %17.2fx\n", threads, get_threads(kDomainVml), wall * 1e3,
                    one_thread / wall, ratio);
        if (threads == 4 && !sequential && processors >= 2)
            std::printf("  with 4 threads allowed, processor time / wall time: %s\n",
                        against_target(ratio, "x", Bound::at_least, kProcessorTimeTarget).c_str());
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    program_name = "wox_bench_vector_math";
    RoundOptions rounds;
    rounds.library = WOX_LIBRARY_PATH;
    std::string layer;
    int long_rounds = 5;
    parse_options(argc, argv, rounds, [&](const std::string& option, const char* value) {
        if (option == "--layer") {
            layer = value;
        } else if (option == "--long-rounds") {
            long_rounds = std::max(1, to_count(value, "--long-rounds"));
        } else {
            return false;
        }
        return true;
    });
    if (!rounds.compared.empty()) die("--compare is not taken: the libm loop and SLEEF direct are the comparison");
    if (!layer.empty()) setenv("WOX_THREADING_LAYER", layer.c_str(), 1);
    void* library = dlopen(rounds.library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) die(dlerror());
    std::printf("threading layer: %s\n\n", layer.empty() ? "the default" : layer.c_str());

    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) die("cannot read the CPU affinity");
    measure_short_vectors(rounds, library, allowed);
    measure_long_vector(library, long_rounds, layer == "sequential");
    return targets_status();
}
