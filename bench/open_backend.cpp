// The open back end against its providers called directly. The library is
// opened with dlopen from a directory where it lies beside the back end (as
// installed); the provider libraries the back end opened are opened again,
// RTLD_LOCAL, which yields the same objects, so both sides run the same
// code in the same process. Everything runs pinned to one CPU (the
// providers then compute on the calling thread). Each measurement runs the
// sides back to back, in an order that rotates from round to round, and
// reports the medians and quartiles of each side and of the per-round
// ratios or differences; a verdict judges the median per-round value, in
// which a change of the machine's speed between rounds cancels out:
//   - dgemm_ with n = 1500: the speed through the library over the direct
//     speed, target at least 0.97;
//   - a 4096-point complex FFT (fftw_execute of one plan): the same;
//   - ddot_ with n = 1: the nanoseconds the library adds, target at most 2,
//     and the share of the back end's forwarding thunk (its DDOT called
//     directly);
//   - loading the library plus the first ddot_, each in a fresh process
//     (wox_bench_startup_child), beside loading the provider plus its
//     ddot_; no target (the loader's search for the back-end libraries and
//     threading runtimes is a floor there).
// The provider is the one WOX_PROVIDER names (OpenBLAS when unset); FFTW3
// computes the FFT.
//
//   wox_bench_open_backend [--rounds N] [--samples N] [--dgemm-rounds N]
//                          [--warmup N] [--cpu N] [--library PATH]
//                          [--back-end DIR]
//
// --rounds counts the fresh-process rounds (default 101), --samples the
// rounds of short samples of the FFT and ddot_ (default 1001),
// --dgemm-rounds those of dgemm_, a call per side (default 21); --warmup
// rounds are discarded first (at most one of dgemm_).
#include <dlfcn.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_symbol.h"
#include "bench_target.h"
#include "fresh_process.h"

namespace {

namespace fs = std::filesystem;
using namespace fresh_process;
using Clock = std::chrono::steady_clock;

constexpr int kDgemmSize = 1500;
constexpr int kFftPoints = 4096;
// Short samples: most of them run without the CPU being taken away.
constexpr int kFftBatch = 20;      // transforms per sample, about 0.2 ms
constexpr int kDdotBatch = 10000;  // calls per sample, about 50 us
constexpr double kSpeedTarget = 0.97;
constexpr double kDdotAddedTarget = 2;  // nanoseconds

using Ddot = double (*)(const int*, const double*, const int*, const double*, const int*);
using Dgemm = void (*)(const char*, const char*, const int*, const int*, const int*, const double*, const double*,
                       const int*, const double*, const int*, const double*, double*, const int*, size_t, size_t);
using FftwPlan1d = fftw_plan (*)(int, fftw_complex*, fftw_complex*, int, unsigned);
using FftwExecute = void (*)(fftw_plan);

struct Options {
    RoundOptions rounds;
    int samples = 1001;
    int dgemm_rounds = 21;
    std::string back_end = WOX_BACKEND_DIR;
};

Options parse(int argc, char** argv) {
    Options options;
    options.rounds.library = WOX_LIBRARY_PATH;
    parse_options(argc, argv, options.rounds, [&](const std::string& option, const char* value) {
        if (option == "--samples") {
            options.samples = std::max(1, to_count(value, "--samples"));
        } else if (option == "--dgemm-rounds") {
            options.dgemm_rounds = std::max(1, to_count(value, "--dgemm-rounds"));
        } else if (option == "--back-end") {
            options.back_end = value;
        } else {
            return false;
        }
        return true;
    });
    if (!options.rounds.compared.empty()) die("--compare is not taken: the direct calls are the comparison");
    return options;
}

// The first library of a provider's group that serves a family, from the
// back end's list of its providers' libraries (provider, group, family,
// path): the library it looks that family's routines up in first.
std::string provider_library(const std::string& provider, const char* group, const char* family) {
    std::ifstream table(WOX_PROVIDERS_TSV);
    if (!table) die(std::string("cannot read ") + WOX_PROVIDERS_TSV);
    for (std::string line; std::getline(table, line);) {
        std::istringstream row(line);
        std::string name, its_group, serves, path;
        if (std::getline(row, name, '\t') && std::getline(row, its_group, '\t') && std::getline(row, serves, '\t') &&
            std::getline(row, path) && name == provider && its_group == group && serves == family)
            return path;
    }
    die("the back end knows no provider \"" + provider + "\" of " + family + " (" + group + ")");
}

// A provider library the back end has opened, opened again: the same object.
void* opened_by_back_end(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle) die("the back end did not open " + path + " (did it fall back to another provider?)");
    return handle;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs the rounds over the sides; measure(side) gives one value.
template <typename Measure>
void collect(const RoundOptions& rounds, std::vector<Series>& sides, Measure measure) {
    run_rounds(sides.size(), rounds, [&](size_t side, bool counted) {
        const double value = measure(side);
        if (counted) sides[side].values.push_back(value);
    });
}

// Prints and returns the median per-round ratio of side to base, with its
// quartiles.
double print_per_round_ratio(const Series& side, const Series& base) {
    const std::vector<double> ratios = per_round_ratios(side, base);
    std::printf("  %s / %s: %.3fx (median per-round ratio; quartiles %.3fx - %.3fx)\n", side.label.c_str(),
                base.label.c_str(), quantile(ratios, 0.5), quantile(ratios, 0.25), quantile(ratios, 0.75));
    return quantile(ratios, 0.5);
}

// Prints and returns the median per-round difference of side and base,
// with its quartiles.
double print_per_round_difference(const Series& side, const Series& base, const char* unit, int decimals) {
    const std::vector<double> differences = per_round(side, base, [](double a, double b) { return a - b; });
    std::printf("  %s - %s: %.*f%s (median per-round difference; quartiles %.*f - %.*f)\n", side.label.c_str(),
                base.label.c_str(), decimals, quantile(differences, 0.5), unit, decimals,
                quantile(differences, 0.25), decimals, quantile(differences, 0.75));
    return quantile(differences, 0.5);
}

// Prints the speeds, through the library and direct, and the verdict on
// their ratio.
void report_speed(const char* what, const std::vector<Series>& speeds) {
    print_summary_header("GFLOP/s");
    for (const Series& side : speeds) print_summary(side);
    const double ratio = print_per_round_ratio(speeds[0], speeds[1]);
    std::printf("%s, speed through the library / direct: %s\n\n", what,
                against_target(ratio, "x", Bound::at_least, kSpeedTarget).c_str());
}

// ------------------------------------------------------------ dgemm_

void measure_dgemm(const RoundOptions& rounds, Dgemm through, Dgemm direct) {
    const int n = kDgemmSize;
    const size_t elements = static_cast<size_t>(n) * n;
    std::vector<double> a(elements), b(elements), c(elements), c_direct(elements);
    for (size_t i = 0; i < elements; ++i) {
        a[i] = static_cast<double>(i % 17) / 16 - 0.5;
        b[i] = static_cast<double>(i % 13) / 12 - 0.5;
    }
    const double one = 1, zero = 0;
    auto multiply = [&](Dgemm dgemm, double* product) {
        dgemm("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, product, &n, 1, 1);
    };
    // The same routine on the same data gives the same bits.
    multiply(through, c.data());
    multiply(direct, c_direct.data());
    if (std::memcmp(c.data(), c_direct.data(), elements * sizeof(double)) != 0)
        die("dgemm_ through the library and direct give different products");

    const double flops = 2.0 * n * n * n;
    auto gflops = [&](Dgemm dgemm) {
        const Clock::time_point start = Clock::now();
        multiply(dgemm, c.data());
        return flops / seconds_since(start) / 1e9;
    };
    std::vector<Series> speeds = {{"through the library", {}}, {"direct", {}}};
    const Dgemm routines[] = {through, direct};
    collect(rounds, speeds, [&](size_t side) { return gflops(routines[side]); });
    std::printf("dgemm_ n = %d, one call per side and round, %d rounds (after %d discarded)\n", n, rounds.rounds,
                rounds.warmup);
    report_speed(("dgemm_ n = " + std::to_string(n)).c_str(), speeds);
}

// ------------------------------------------------------------ FFT

// One plan, made through the library (FFTW3's own plan), run by the
// library's fftw_execute and by FFTW3's.
void measure_fft(const RoundOptions& rounds, void* library, const std::string& fft_path) {
    auto plan_dft_1d = symbol<FftwPlan1d>(library, "fftw_plan_dft_1d");
    auto through = symbol<FftwExecute>(library, "fftw_execute");
    auto destroy = symbol<FftwExecute>(library, "fftw_destroy_plan");
    const size_t bytes = sizeof(fftw_complex) * kFftPoints;
    auto* in = static_cast<fftw_complex*>(std::aligned_alloc(64, bytes));
    auto* out = static_cast<fftw_complex*>(std::aligned_alloc(64, bytes));
    auto* out_direct = static_cast<fftw_complex*>(std::aligned_alloc(64, bytes));
    if (!in || !out || !out_direct) die("out of memory");
    fftw_plan plan = plan_dft_1d(kFftPoints, in, out, FFTW_FORWARD, FFTW_MEASURE);
    if (!plan) die("fftw_plan_dft_1d through the library gave no plan");
    auto direct = symbol<FftwExecute>(opened_by_back_end(fft_path), "fftw_execute");
    for (int i = 0; i < kFftPoints; ++i) {
        in[i][0] = std::sin(0.1 * i);
        in[i][1] = std::cos(0.3 * i);
    }
    // Out of place, the input stays: both runs transform the same data.
    direct(plan);
    std::memcpy(out_direct, out, bytes);
    through(plan);
    if (std::memcmp(out, out_direct, bytes) != 0) die("fftw_execute through the library and direct differ");

    // The usual nominal count of a complex transform: 5 N log2 N.
    const double flops = 5.0 * kFftPoints * std::log2(kFftPoints) * kFftBatch;
    auto gflops = [&](FftwExecute execute) {
        const Clock::time_point start = Clock::now();
        for (int transform = 0; transform < kFftBatch; ++transform) execute(plan);
        return flops / seconds_since(start) / 1e9;
    };
    std::vector<Series> speeds = {{"through the library", {}}, {"direct", {}}};
    const FftwExecute routines[] = {through, direct};
    collect(rounds, speeds, [&](size_t side) { return gflops(routines[side]); });
    std::printf("%d-point complex FFT (fftw_execute, out of place, FFTW_MEASURE), %d transforms per side and round,\n"
                "%d rounds (after %d discarded); GFLOP/s counting 5 N log2 N per transform\n",
                kFftPoints, kFftBatch, rounds.rounds, rounds.warmup);
    report_speed((std::to_string(kFftPoints) + "-point complex FFT").c_str(), speeds);
    destroy(plan);
    std::free(in);
    std::free(out);
    std::free(out_direct);
}

// ------------------------------------------------------------ ddot_

// Nanoseconds per call of ddot_ with n = 1, over a batch of calls.
__attribute__((noinline)) double ddot_nanoseconds(Ddot ddot) {
    static const int one = 1;
    static const double x = 1.5, y = 2.0;
    double sum = 0;
    const Clock::time_point start = Clock::now();
    for (int call = 0; call < kDdotBatch; ++call) sum += ddot(&one, &x, &one, &y, &one);
    const double nanoseconds = seconds_since(start) * 1e9 / kDdotBatch;
    if (sum != x * y * kDdotBatch) die("ddot_ gave a wrong result");
    return nanoseconds;
}

void measure_ddot(const RoundOptions& rounds, Ddot through, Ddot thunk, Ddot direct) {
    std::vector<Series> sides = {{"through the library", {}}, {"back-end thunk alone", {}}, {"direct", {}}};
    const Ddot routines[] = {through, thunk, direct};
    collect(rounds, sides, [&](size_t side) { return ddot_nanoseconds(routines[side]); });
    std::printf("ddot_ n = 1, %d calls per side and round, %d rounds (after %d discarded)\n", kDdotBatch,
                rounds.rounds, rounds.warmup);
    print_summary_header("nanoseconds per call");
    for (const Series& side : sides) print_summary(side, 3);
    const double added = print_per_round_difference(sides[0], sides[2], " ns", 3);
    print_per_round_difference(sides[0], sides[1], " ns", 3);
    print_per_round_difference(sides[1], sides[2], " ns", 3);
    std::printf("ddot_ n = 1, added by the library: %s\n\n",
                against_target(added, " ns", Bound::at_most, kDdotAddedTarget).c_str());
}

// ------------------------------------------------------------ load + first call

void measure_load(const RoundOptions& rounds, const std::string& library, const std::string& provider_path) {
    const std::string paths[] = {library, provider_path};
    std::vector<Series> sides = {{"libwox_rt.so.2", {}}, {fs::path(provider_path).filename().string() + " direct", {}}};
    collect(rounds, sides, [&](size_t side) {
        return std::strtod(output_of({WOX_STARTUP_CHILD, paths[side]}).c_str(), nullptr) / 1e6;
    });
    std::printf("load + first ddot_ (n = 1), a fresh process per side and round, %d rounds (after %d discarded)\n",
                rounds.rounds, rounds.warmup);
    print_summary_header("milliseconds");
    for (const Series& side : sides) print_summary(side, 2);
    print_per_round_ratio(sides[0], sides[1]);
    const double added = print_per_round_difference(sides[0], sides[1], " ms", 2);
    std::printf("load + first ddot_: %.2f ms through the library, %.2f ms direct (%.2f ms added; no target)\n",
                median(sides[0].values), median(sides[1].values), added);
}

}  // namespace

int main(int argc, char** argv) {
    program_name = "wox_bench_open_backend";
    const Options options = parse(argc, argv);
    // This process and the children choose their layers by default and
    // find the back end beside the library only.
    for (const char* variable : {"WOX_THREADING_LAYER", "WOX_INTERFACE_LAYER", "LD_LIBRARY_PATH", "LD_BIND_NOW"})
        unsetenv(variable);
    // Before any provider is loaded: they size their thread pools by it.
    const int cpu = pin(options.rounds.cpu);

    const std::string library_path =
        place_beside_whole_back_end(temporary_directory() / "library", options.rounds.library, options.back_end);
    void* library = dlopen(library_path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) die(dlerror());
    auto ddot_through = symbol<Ddot>(library, "ddot_");
    ddot_nanoseconds(ddot_through);  // loads the back end and the provider

    const char* chosen = std::getenv("WOX_PROVIDER");
    const std::string provider = chosen && *chosen ? chosen : "openblas";
    const std::string blas_path = provider_library(provider, "lp64", "blas");
    const std::string fft_path = provider_library("fftw", "fftw", "fft");
    void* blas = opened_by_back_end(blas_path);
    void* core = dlopen("libwox_core.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!core) die("the back end's core library is not loaded");

    const int threads = symbol<int (*)()>(library, "WOX_Get_Max_Threads")();
    std::printf("the open back end (%s) against its providers called directly, pinned to CPU %d\n"
                "provider %s: %s (computing with %d thread%s); FFT: %s\n\n",
                options.back_end.c_str(), cpu, provider.c_str(), blas_path.c_str(), threads, threads == 1 ? "" : "s",
                fft_path.c_str());
    std::fflush(stdout);

    RoundOptions dgemm_rounds = options.rounds;
    dgemm_rounds.rounds = options.dgemm_rounds;
    dgemm_rounds.warmup = std::min(options.rounds.warmup, 1);
    measure_dgemm(dgemm_rounds, symbol<Dgemm>(library, "dgemm_"), symbol<Dgemm>(blas, "dgemm_"));
    std::fflush(stdout);
    RoundOptions sample_rounds = options.rounds;
    sample_rounds.rounds = options.samples;
    measure_fft(sample_rounds, library, fft_path);
    std::fflush(stdout);
    measure_ddot(sample_rounds, ddot_through, symbol<Ddot>(core, "DDOT"), symbol<Ddot>(blas, "ddot_"));
    std::fflush(stdout);
    measure_load(options.rounds, library_path, blas_path);
    return targets_status();
}
