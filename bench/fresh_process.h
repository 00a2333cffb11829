// What the benchmarks that measure in fresh processes share: their common
// options, pinning to one CPU, a library placed beside a back end in a
// temporary directory, running a child program and reading what it prints,
// rounds that rotate the order of the sides measured, and the summary of
// the rounds.
#pragma once

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "temporary_files.h"

extern char** environ;

namespace fresh_process {

// Set by each program to its own name, for its messages.
inline const char* program_name = "benchmark";

[[noreturn]] inline void die(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program_name, message.c_str());
    std::exit(1);
}

inline int to_count(const char* text, const char* option) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < 0 || value > 1000000) die(std::string("bad value for ") + option + ": " + text);
    return static_cast<int>(value);
}

// Pins this process, and so every child, to one CPU: the one wanted, or
// with -1 the last of those allowed. Returns the CPU.
inline int pin(int wanted) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) die("cannot read the CPU affinity");
    int cpu = wanted;
    if (cpu < 0)
        for (int candidate = 0; candidate < CPU_SETSIZE; ++candidate)
            if (CPU_ISSET(candidate, &allowed)) cpu = candidate;
    if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed)) die("CPU " + std::to_string(wanted) + " is not allowed");
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) die("cannot pin to CPU " + std::to_string(cpu));
    return cpu;
}

// A new directory below $TMPDIR (or /tmp), removed with its contents when
// the program exits (also through die()). One per program.
inline std::filesystem::path temporary_directory() {
    static const std::string made = wox_test::make_temporary_directory("wox_bench.");
    if (made.empty()) die("cannot make a temporary directory");
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
    return made;
}

// Makes `directory` hold a link to the library and links to the back end's
// files, so that the library finds that back end in its own directory, as
// installed; returns the library's path there.
inline std::string place_beside_back_end(const std::filesystem::path& directory, const std::string& library,
                                         const std::filesystem::path& back_end,
                                         const std::vector<std::string>& files) {
    namespace fs = std::filesystem;
    fs::create_directory(directory);
    fs::create_symlink(fs::absolute(library), directory / "libwox_rt.so.2");
    for (const std::string& file : files) fs::create_symlink(fs::absolute(back_end / file), directory / file);
    return (directory / "libwox_rt.so.2").string();
}

// The same for a whole back end: links to every library in `back_end`
// (its libwox_*.so.2 files but an entry library) beside the library.
inline std::string place_beside_whole_back_end(const std::filesystem::path& directory, const std::string& library,
                                               const std::string& back_end) {
    std::vector<std::string> files;
    std::error_code error;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(back_end, error)) {
        const std::string file = entry.path().filename().string();
        if (file.starts_with("libwox_") && file.ends_with(".so.2") && file != "libwox_rt.so.2") files.push_back(file);
    }
    if (error || files.empty()) die("no back end in " + back_end);
    return place_beside_back_end(directory, library, back_end, files);
}

// Runs a program in a new process with this process's environment, or the
// one given, and returns its standard output; a child that fails ends this
// program.
inline std::string output_of(const std::vector<std::string>& arguments, char* const* environment = environ) {
    int channel[2];
    if (pipe(channel) != 0) die("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    posix_spawn_file_actions_addclose(&actions, channel[1]);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);
    if (error != 0) die("cannot start " + arguments[0] + ": " + std::strerror(error));
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        output.append(buffer, static_cast<size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string command;
        for (const std::string& argument : arguments) command += (command.empty() ? "" : " ") + argument;
        die("the measurement failed: " + command);
    }
    return output;
}

inline std::vector<double> sorted(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values;
}

// The q-quantile of sorted values, interpolated between neighbours.
inline double quantile(const std::vector<double>& sorted, double q) {
    double at = q * static_cast<double>(sorted.size() - 1);
    size_t below = static_cast<size_t>(at);
    size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (at - static_cast<double>(below));
}

inline double median(const std::vector<double>& values) { return quantile(sorted(values), 0.5); }

// The options every such benchmark takes:
//   --rounds N --warmup N --cpu N --library PATH --compare LABEL=PATH...
struct RoundOptions {
    int rounds = 101;
    int warmup = 5;
    int cpu = -1;  // -1: one CPU of those allowed
    std::string library;  // the library measured, set to this build's before the options are read
    std::vector<std::pair<std::string, std::string>> compared;
};

inline std::pair<std::string, std::string> labelled_path(const char* value, const char* option) {
    const char* equals = std::strchr(value, '=');
    if (!equals || equals == value) die(std::string(option) + " takes LABEL=PATH");
    return {std::string(value, equals), equals + 1};
}

// Takes one of the common options; false when the option is not one of them.
inline bool take_round_option(const std::string& option, const char* value, RoundOptions& options) {
    if (option == "--rounds") {
        options.rounds = std::max(1, to_count(value, "--rounds"));
    } else if (option == "--warmup") {
        options.warmup = to_count(value, "--warmup");
    } else if (option == "--cpu") {
        options.cpu = to_count(value, "--cpu");
    } else if (option == "--library") {
        options.library = value;
    } else if (option == "--compare") {
        options.compared.push_back(labelled_path(value, "--compare"));
    } else {
        return false;
    }
    return true;
}

// Reads the arguments, OPTION VALUE pairs: the common options into `rounds`,
// every other through take_own(option, value), false for one it does not
// know, which ends the program.
template <typename TakeOwn>
void parse_options(int argc, char** argv, RoundOptions& rounds, TakeOwn take_own) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) die("missing value after " + option);
        const char* value = argv[++i];
        if (!take_round_option(option, value, rounds) && !take_own(option, value)) die("unknown option " + option);
    }
}

// Runs the warm-up rounds, then the rounds; each measures every side once,
// in an order that rotates from round to round. measure(side, counted) is
// told whether the round counts.
template <typename Measure>
void run_rounds(size_t sides, const RoundOptions& options, Measure measure) {
    for (int round = 0; round < options.warmup + options.rounds; ++round)
        for (size_t step = 0; step < sides; ++step)
            measure((step + static_cast<size_t>(round)) % sides, round >= options.warmup);
}

// One value per counted round.
struct Series {
    std::string label;
    std::vector<double> values;
};

inline void print_summary_header(const char* unit) {
    std::printf("  %-28s %10s %10s %10s  (%s)\n", "", "median", "p25", "p75", unit);
}

inline void print_summary(const Series& series, int decimals = 1) {
    const std::vector<double> values = sorted(series.values);
    std::printf("  %-28s %10.*f %10.*f %10.*f\n", series.label.c_str(), decimals, quantile(values, 0.5), decimals,
                quantile(values, 0.25), decimals, quantile(values, 0.75));
}

// The per-round values of a side against a base, sorted: ratios or differences.
template <typename Compare>
std::vector<double> per_round(const Series& side, const Series& base, Compare compare) {
    std::vector<double> values;
    for (size_t round = 0; round < side.values.size(); ++round)
        values.push_back(compare(side.values[round], base.values[round]));
    return sorted(values);
}

inline std::vector<double> per_round_ratios(const Series& side, const Series& base) {
    return per_round(side, base, [](double a, double b) { return a / b; });
}

// Prints and returns the ratio of the medians, with the quartiles of the
// per-round ratios as its spread.
inline double print_ratio(const Series& side, const Series& base) {
    const std::vector<double> ratios = per_round_ratios(side, base);
    const double medians = median(side.values) / median(base.values);
    std::printf("  %s / %s: %.3fx (per-round ratio, quartiles %.3fx - %.3fx)\n", side.label.c_str(), base.label.c_str(),
                medians, quantile(ratios, 0.25), quantile(ratios, 0.75));
    return medians;
}

}  // namespace fresh_process
