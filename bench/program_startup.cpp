// Start-up of a user's program: process start, load, a first dgemm_ and a
// first dgesv_ (n = 100), each side in a fresh process started with
// posix_spawn, timed from just before the start to the end of the second
// call (the program prints its CLOCK_MONOTONIC time then), and its resident
// memory (VmRSS) at that point. One source, bench/startup_program.c, built
// per side:
//   - this library, the open back end beside it (OpenBLAS provider), as
//     installed: links to both in a temporary directory, first on the
//     library path;
//   - the same program linked to OpenBLAS directly, its directory first on
//     the library path;
//   - an empty process (no call, no library), for scale;
//   - further sides a user gives (--side LABEL=DIR, then --env VAR=VALUE for
//     it, as often as needed): the program linked to libblas.so.3 and
//     liblapack.so.3, with DIR first on the library path (say, a directory
//     whose libblas.so.3 and liblapack.so.3 are another dispatch library
//     over the same OpenBLAS) and the settings given.
// Every child gets OPENBLAS_NUM_THREADS=1, no LD_LIBRARY_PATH, LD_PRELOAD,
// LD_BIND_NOW or layer settings of this process's environment; all run
// pinned to one CPU, each round every side once, in rotating order.
// Targets, on the median of the per-round ratios to OpenBLAS direct: time
// at most 1.45x, resident memory at most 1.4x; and below every side a user
// gave, in time and memory.
//
//   wox_bench_program_startup [--rounds N] [--warmup N] [--cpu N]
//                             [--library PATH] [--back-end DIR]
//                             [--side LABEL=DIR [--env VAR=VALUE]...]...
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench_target.h"
#include "fresh_process.h"

namespace {

namespace fs = std::filesystem;
using namespace fresh_process;

constexpr double kTimeTarget = 1.45;
constexpr double kMemoryTarget = 1.4;
// A loaded object whose name contains this computed (the built-in sides).
constexpr const char* kOpenBlasObject = "libopenblas";

struct Side {
    std::string label;
    std::string program;
    std::string library_path;  // first on the library path; empty: none
    std::vector<std::string> settings;  // VAR=VALUE
    std::string expected_object;  // checked by the program; empty: none
    Series milliseconds, megabytes;
};

struct Options {
    RoundOptions rounds;
    std::string back_end = WOX_BACKEND_DIR;
    std::vector<Side> added;
};

Options parse(int argc, char** argv) {
    Options options;
    options.rounds.library = WOX_LIBRARY_PATH;
    parse_options(argc, argv, options.rounds, [&](const std::string& option, const char* value) {
        if (option == "--back-end") {
            options.back_end = value;
        } else if (option == "--side") {
            const auto [label, directory] = labelled_path(value, "--side");
            if (!fs::is_directory(directory)) die("--side " + label + ": no directory " + directory);
            options.added.push_back({label, WOX_GENERIC_PROGRAM, directory, {}, {}, {}, {}});
        } else if (option == "--env") {
            if (options.added.empty()) die("--env belongs to the --side before it");
            const char* equals = std::strchr(value, '=');
            if (!equals || equals == value) die(std::string("--env takes VAR=VALUE: ") + value);
            options.added.back().settings.push_back(value);
        } else {
            return false;
        }
        return true;
    });
    if (!options.rounds.compared.empty()) die("--compare is not taken: give another side with --side");
    return options;
}

// The environment every child starts from: this process's, without what
// would change how libraries are found or which layers run, with one
// OpenBLAS thread.
std::vector<std::string> base_environment() {
    const char* const dropped[] = {"LD_LIBRARY_PATH=", "LD_PRELOAD=", "LD_BIND_NOW=", "WOX_THREADING_LAYER=",
                                   "WOX_INTERFACE_LAYER=", "WOX_PROVIDER=", "OPENBLAS_NUM_THREADS="};
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        bool drop = false;
        for (const char* prefix : dropped) drop |= std::strncmp(*variable, prefix, std::strlen(prefix)) == 0;
        if (!drop) environment.push_back(*variable);
    }
    environment.push_back("OPENBLAS_NUM_THREADS=1");
    return environment;
}

long long monotonic_nanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Runs the side's program once: the milliseconds from before its start to
// the end of its calls, and its resident megabytes then.
std::pair<double, double> run_once(const Side& side, const std::vector<std::string>& base) {
    std::vector<std::string> settings = base;
    if (!side.library_path.empty()) settings.push_back("LD_LIBRARY_PATH=" + side.library_path);
    settings.insert(settings.end(), side.settings.begin(), side.settings.end());
    std::vector<char*> environment;
    for (std::string& setting : settings) environment.push_back(setting.data());
    environment.push_back(nullptr);
    std::vector<std::string> arguments = {side.program};
    if (!side.expected_object.empty()) arguments.push_back(side.expected_object);

    const long long started = monotonic_nanoseconds();
    std::istringstream output(output_of(arguments, environment.data()));
    long long ended = 0;
    long kilobytes = 0;
    if (!(output >> ended >> kilobytes) || ended < started || kilobytes <= 0)
        die(side.label + ": the program printed no time and resident size");
    return {static_cast<double>(ended - started) / 1e6, static_cast<double>(kilobytes) / 1024};
}

// The median per-round ratio of a side's values to the base's.
double median_ratio(const Series& side, const Series& base) { return quantile(per_round_ratios(side, base), 0.5); }

// Prints a side against the base ("this library / OpenBLAS direct").
void print_against(const Series& side, const Series& base) {
    const std::vector<double> ratios = per_round_ratios(side, base);
    std::printf("  %s / %s: %.3fx (median per-round ratio; quartiles %.3fx - %.3fx; ratio of medians %.3fx)\n",
                side.label.c_str(), base.label.c_str(), quantile(ratios, 0.5), quantile(ratios, 0.25),
                quantile(ratios, 0.75), median(side.values) / median(base.values));
}

}  // namespace

int main(int argc, char** argv) {
    program_name = "wox_bench_program_startup";
    Options options = parse(argc, argv);
    const int cpu = pin(options.rounds.cpu);
    const fs::path library_directory = temporary_directory() / "library";
    place_beside_whole_back_end(library_directory, options.rounds.library, options.back_end);

    std::vector<Side> sides = {
        {"this library", WOX_LIBRARY_PROGRAM, library_directory.string(), {"WOX_PROVIDER=openblas"},
         kOpenBlasObject, {}, {}},
        {"OpenBLAS direct", WOX_OPENBLAS_PROGRAM, WOX_OPENBLAS_DIR, {}, kOpenBlasObject, {}, {}},
        {"empty process", WOX_EMPTY_PROGRAM, "", {}, "", {}, {}},
    };
    constexpr size_t kThis = 0, kDirect = 1, kFirstAdded = 3;
    for (Side& side : options.added) sides.push_back(std::move(side));
    for (Side& side : sides) side.milliseconds.label = side.megabytes.label = side.label;

    const std::vector<std::string> base = base_environment();
    run_rounds(sides.size(), options.rounds, [&](size_t index, bool counted) {
        const auto [milliseconds, megabytes] = run_once(sides[index], base);
        if (!counted) return;
        sides[index].milliseconds.values.push_back(milliseconds);
        sides[index].megabytes.values.push_back(megabytes);
    });

    std::printf("start-up of a program: process start, load, first dgemm_ and first dgesv_ (n = 100),\n"
                "a fresh process per side and round, OPENBLAS_NUM_THREADS=1, %d rounds interleaved\n"
                "(after %d discarded), pinned to CPU %d; this library over %s\n",
                options.rounds.rounds, options.rounds.warmup, cpu, options.back_end.c_str());
    for (size_t index = kFirstAdded; index < sides.size(); ++index) {
        std::printf("  side %s: %s first on the library path", sides[index].label.c_str(),
                    sides[index].library_path.c_str());
        for (const std::string& setting : sides[index].settings) std::printf(", %s", setting.c_str());
        std::printf("\n");
    }
    print_summary_header("milliseconds to the end of dgesv_");
    for (const Side& side : sides) print_summary(side.milliseconds, 2);
    for (size_t index = 0; index < sides.size(); ++index)
        if (index != kDirect) print_against(sides[index].milliseconds, sides[kDirect].milliseconds);
    print_summary_header("resident megabytes (VmRSS) then");
    for (const Side& side : sides) print_summary(side.megabytes, 2);
    for (size_t index = 0; index < sides.size(); ++index)
        if (index != kDirect) print_against(sides[index].megabytes, sides[kDirect].megabytes);
    std::printf("\n");

    const double time_ratio = median_ratio(sides[kThis].milliseconds, sides[kDirect].milliseconds);
    const double memory_ratio = median_ratio(sides[kThis].megabytes, sides[kDirect].megabytes);
    std::printf("start-up through the library / OpenBLAS direct: %s\n",
                against_target(time_ratio, "x", Bound::at_most, kTimeTarget).c_str());
    std::printf("resident memory through the library / OpenBLAS direct: %s\n",
                against_target(memory_ratio, "x", Bound::at_most, kMemoryTarget).c_str());
    for (size_t index = kFirstAdded; index < sides.size(); ++index) {
        const Side& side = sides[index];
        std::printf("start-up through the library / %s: %s\n", side.label.c_str(),
                    against_target(median_ratio(sides[kThis].milliseconds, side.milliseconds), "x", Bound::below, 1)
                        .c_str());
        std::printf("resident memory through the library / %s: %s\n", side.label.c_str(),
                    against_target(median_ratio(sides[kThis].megabytes, side.megabytes), "x", Bound::below, 1)
                        .c_str());
    }
    return targets_status();
}
