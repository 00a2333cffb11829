// The slow path as a program meets it once the library is loaded: the first
// call of each further entry, over a direct call of its back-end routine,
// and a warm pair of wox_sdl_lock and wox_sdl_unlock. Each round measures
// this library and every other one given in a fresh process each
// (wox_bench_first_call_child), in rotating order, all pinned to one CPU.
// A process gives the median over its entries and the median lock pair;
// the report gives each library's median and quartiles over the rounds and
// the ratios to the others, and the verdicts:
//   - the lock pair of this library under 100 ns;
//   - its further first call at most 1.2 times that of the baseline.
//
//   wox_bench_first_call [--rounds N] [--warmup N] [--cpu N] [--entries N]
//                        [--library PATH] [--baseline LABEL=PATH]
//                        [--compare LABEL=PATH]...
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench_target.h"
#include "fresh_process.h"

namespace {

using namespace fresh_process;

constexpr double kPairTargetNanoseconds = 100;
constexpr double kFirstCallTargetRatio = 1.2;

struct Options {
    RoundOptions rounds;
    int entries = 125;
    std::pair<std::string, std::string> baseline;  // label, path; none when the path is empty
};

Options parse(int argc, char** argv) {
    Options options;
    options.rounds.library = WOX_LIBRARY_PATH;
    parse_options(argc, argv, options.rounds, [&](const std::string& option, const char* value) {
        if (option == "--entries") {
            options.entries = std::max(1, to_count(value, "--entries"));
        } else if (option == "--baseline") {
            options.baseline = labelled_path(value, "--baseline");
        } else {
            return false;
        }
        return true;
    });
    return options;
}

struct Side {
    std::string library;
    Series first_call;  // nanoseconds over the direct call, median of a process's entries
    Series lock_pair;   // nanoseconds
};

void measure(Side& side, int entries, bool counted) {
    std::istringstream lines(output_of({WOX_FIRST_CALL_CHILD, side.library, WOX_ENTRIES_TABLE, std::to_string(entries)}));
    std::vector<double> first_calls;
    double pair = -1;
    for (std::string word; lines >> word;) {
        double value = 0;
        if (!(lines >> value)) die("unreadable output of the measurement of " + side.library);
        if (word == "first") first_calls.push_back(value);
        if (word == "pair") pair = value;
    }
    if (first_calls.size() != static_cast<size_t>(entries) || pair < 0)
        die("incomplete output of the measurement of " + side.library);
    if (!counted) return;
    side.first_call.values.push_back(median(first_calls));
    side.lock_pair.values.push_back(pair);
}

}  // namespace

int main(int argc, char** argv) {
    program_name = "wox_bench_first_call";
    const Options options = parse(argc, argv);
    // The children find the recording stand-ins by plain name and choose
    // their layers by default.
    for (const char* variable : {"WOX_THREADING_LAYER", "WOX_INTERFACE_LAYER", "LD_BIND_NOW"}) unsetenv(variable);
    setenv("LD_LIBRARY_PATH", WOX_STANDIN_DIR, 1);
    const int cpu = pin(options.rounds.cpu);

    auto side = [](const std::string& label, const std::string& library) {
        return Side{library, {label, {}}, {label, {}}};
    };
    std::vector<Side> sides = {side(std::filesystem::path(options.rounds.library).filename().string(), options.rounds.library)};
    const bool with_baseline = !options.baseline.second.empty();
    if (with_baseline) sides.push_back(side(options.baseline.first, options.baseline.second));
    for (const auto& [label, path] : options.rounds.compared) sides.push_back(side(label, path));

    run_rounds(sides.size(), options.rounds,
               [&](size_t index, bool counted) { measure(sides[index], options.entries, counted); });

    std::printf("first call of a further entry after the load, over a direct call of its back-end routine:\n"
                "%d jump-form BLAS entries per process, fresh processes, %d rounds interleaved (after %d discarded),\n"
                "pinned to CPU %d\n",
                options.entries, options.rounds.rounds, options.rounds.warmup, cpu);
    print_summary_header("nanoseconds, per process the median over its entries");
    for (const Side& each : sides) print_summary(each.first_call);
    double first_call_ratio = 0;
    for (size_t index = 1; index < sides.size(); ++index) {
        const double ratio = print_ratio(sides[0].first_call, sides[index].first_call);
        if (index == 1 && with_baseline) first_call_ratio = ratio;
    }

    std::printf("lock pair: wox_sdl_lock + wox_sdl_unlock, warm, per process the median of 201 batches of 1000\n");
    print_summary_header("nanoseconds per pair");
    for (const Side& each : sides) print_summary(each.lock_pair);

    std::printf("lock pair, %s: %s\n", sides[0].lock_pair.label.c_str(),
                against_target(median(sides[0].lock_pair.values), " ns", Bound::below, kPairTargetNanoseconds).c_str());
    if (with_baseline)
        std::printf("further first call, %s / %s: %s\n", sides[0].first_call.label.c_str(),
                    sides[1].first_call.label.c_str(),
                    against_target(first_call_ratio, "x", Bound::at_most, kFirstCallTargetRatio).c_str());
    else
        std::printf("further first call: no verdict (no --baseline given)\n");
    return targets_status();
}
