// Start-up cost: library load plus the first ddot_ (n = 1), each measured in
// a fresh process (wox_bench_startup_child), for this library over the thin
// back end (a core whose DDOT is one jump into the reference BLAS, empty
// threading and interface libraries) and for a direct load of the reference
// BLAS itself. Rounds run every side once, in rotating order, all pinned to
// one CPU; the report gives each side's median and quartiles and the ratios
// of the medians, with the quartiles of the per-round ratios as their spread.
//
//   wox_bench_startup [--rounds N] [--warmup N] [--cpu N]
//                     [--library PATH] [--compare LABEL=PATH]...
//
// --compare adds another build of the library (say, an earlier one) over
// the same thin back end; this library's ratio to it is reported too.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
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

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The thin back end's files, as the loader asks for them by default.
constexpr const char* kThinFiles[] = {"libwox_core.so.2", "libwox_orvik_thread.so.2", "libwox_orvik_lp64.so.2"};

struct Side {
    std::string label;
    std::string open_path;  // what the child opens
    std::vector<double> microseconds;
};

struct Options {
    int rounds = 101;
    int warmup = 5;
    int cpu = -1;  // -1: one CPU of those allowed
    std::string library = WOX_LIBRARY_PATH;
    std::vector<std::pair<std::string, std::string>> compared;
};

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "wox_bench_startup: %s\n", message.c_str());
    std::exit(1);
}

int to_count(const char* text, const char* option) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < 0 || value > 1000000) die(std::string("bad value for ") + option + ": " + text);
    return static_cast<int>(value);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (i + 1 >= argc) die("missing value after " + option);
        const char* value = argv[++i];
        if (option == "--rounds") {
            options.rounds = std::max(1, to_count(value, "--rounds"));
        } else if (option == "--warmup") {
            options.warmup = to_count(value, "--warmup");
        } else if (option == "--cpu") {
            options.cpu = to_count(value, "--cpu");
        } else if (option == "--library") {
            options.library = value;
        } else if (option == "--compare") {
            const char* equals = std::strchr(value, '=');
            if (!equals || equals == value) die("--compare takes LABEL=PATH");
            options.compared.emplace_back(std::string(value, equals), equals + 1);
        } else {
            die("unknown option " + option);
        }
    }
    return options;
}

// Pins this process, and so every child, to one CPU.
int pin(int wanted) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) die("cannot read the CPU affinity");
    int cpu = wanted;
    if (cpu < 0)
        for (int candidate = 0; candidate < CPU_SETSIZE; ++candidate)
            if (CPU_ISSET(candidate, &allowed)) cpu = candidate;  // the last allowed one
    if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed)) die("CPU " + std::to_string(wanted) + " is not allowed");
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) die("cannot pin to CPU " + std::to_string(cpu));
    return cpu;
}

// A directory holding a link to the library and links to the thin back end,
// so that the library finds the back end in its own directory.
std::string place_beside_thin_back_end(const fs::path& root, size_t index, const std::string& library) {
    fs::path directory = root / std::to_string(index);
    fs::create_directory(directory);
    fs::create_symlink(fs::absolute(library), directory / "libwox_rt.so.2");
    for (const char* file : kThinFiles) fs::create_symlink(fs::path(WOX_THIN_BACK_END) / file, directory / file);
    return (directory / "libwox_rt.so.2").string();
}

// Runs one child; its microseconds from the open to the end of the call.
double measure(const std::string& open_path) {
    int channel[2];
    if (pipe(channel) != 0) die("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    posix_spawn_file_actions_addclose(&actions, channel[1]);
    const char* child = WOX_STARTUP_CHILD;
    char* arguments[] = {const_cast<char*>(child), const_cast<char*>(open_path.c_str()), nullptr};
    pid_t pid = 0;
    int error = posix_spawn(&pid, child, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);
    if (error != 0) die(std::string("cannot start ") + child + ": " + std::strerror(error));
    std::string output;
    char buffer[64];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        output.append(buffer, static_cast<size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("the measurement of " + open_path + " failed");
    return std::strtod(output.c_str(), nullptr) / 1e3;
}

// The q-quantile of sorted values, interpolated between neighbours.
double quantile(const std::vector<double>& sorted, double q) {
    double at = q * static_cast<double>(sorted.size() - 1);
    size_t below = static_cast<size_t>(at);
    size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (at - static_cast<double>(below));
}

std::vector<double> sorted(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values;
}

void report_ratio(const Side& side, const Side& base) {
    std::vector<double> per_round;
    for (size_t round = 0; round < side.microseconds.size(); ++round)
        per_round.push_back(side.microseconds[round] / base.microseconds[round]);
    per_round = sorted(per_round);
    double medians = quantile(sorted(side.microseconds), 0.5) / quantile(sorted(base.microseconds), 0.5);
    std::printf("  %s / %s: %.3fx (per-round ratio, quartiles %.3fx - %.3fx)\n", side.label.c_str(),
                base.label.c_str(), medians, quantile(per_round, 0.25), quantile(per_round, 0.75));
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse(argc, argv);
    // The children choose their layers by default and search nothing else.
    for (const char* variable : {"WOX_THREADING_LAYER", "WOX_INTERFACE_LAYER", "LD_LIBRARY_PATH", "LD_BIND_NOW"})
        unsetenv(variable);
    int cpu = pin(options.cpu);

    static char pattern[] = "/tmp/wox_bench_startup.XXXXXX";
    if (!mkdtemp(pattern)) die("cannot make a temporary directory");
    const fs::path root = pattern;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(pattern, ignored);
    });

    std::vector<Side> sides;
    sides.push_back({"libblas.so.3 direct", WOX_REFERENCE_BLAS, {}});
    sides.push_back({fs::path(options.library).filename().string(), "", {}});
    sides.back().open_path = place_beside_thin_back_end(root, 1, options.library);
    for (const auto& [label, path] : options.compared) {
        sides.push_back({label, "", {}});
        sides.back().open_path = place_beside_thin_back_end(root, sides.size() - 1, path);
    }

    std::vector<double> round_values(sides.size());
    for (int round = 0; round < options.warmup + options.rounds; ++round) {
        for (size_t step = 0; step < sides.size(); ++step) {
            size_t index = (step + static_cast<size_t>(round)) % sides.size();
            round_values[index] = measure(sides[index].open_path);
        }
        if (round < options.warmup) continue;
        for (size_t index = 0; index < sides.size(); ++index) sides[index].microseconds.push_back(round_values[index]);
    }

    std::printf("start-up: library load + first ddot_ (n = 1) over the thin back end, fresh processes,\n"
                "%d rounds interleaved (after %d discarded), pinned to CPU %d\n",
                options.rounds, options.warmup, cpu);
    std::printf("  %-28s %10s %10s %10s  (microseconds)\n", "", "median", "p25", "p75");
    for (const Side& side : sides) {
        std::vector<double> values = sorted(side.microseconds);
        std::printf("  %-28s %10.1f %10.1f %10.1f\n", side.label.c_str(), quantile(values, 0.5),
                    quantile(values, 0.25), quantile(values, 0.75));
    }
    for (size_t index = 1; index < sides.size(); ++index) report_ratio(sides[index], sides[0]);
    for (size_t index = 2; index < sides.size(); ++index) report_ratio(sides[1], sides[index]);
    return 0;
}
