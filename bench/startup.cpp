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
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fresh_process.h"

namespace {

namespace fs = std::filesystem;
using namespace fresh_process;

// The thin back end's files, as the loader asks for them by default.
constexpr const char* kThinFiles[] = {"libwox_core.so.2", "libwox_orvik_thread.so.2", "libwox_orvik_lp64.so.2"};

RoundOptions parse(int argc, char** argv) {
    RoundOptions options;
    options.library = WOX_LIBRARY_PATH;
    parse_options(argc, argv, options, [](const std::string&, const char*) { return false; });
    return options;
}

// The library beside the thin back end, in a directory of its own.
std::string place_beside_thin_back_end(const fs::path& root, size_t index, const std::string& library) {
    return place_beside_back_end(root / std::to_string(index), library, WOX_THIN_BACK_END,
                                 {std::begin(kThinFiles), std::end(kThinFiles)});
}

// Runs one child; its microseconds from the open to the end of the call.
double measure(const std::string& open_path) {
    return std::strtod(output_of({WOX_STARTUP_CHILD, open_path}).c_str(), nullptr) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
    program_name = "wox_bench_startup";
    RoundOptions options = parse(argc, argv);
    // The children choose their layers by default and search nothing else.
    for (const char* variable : {"WOX_THREADING_LAYER", "WOX_INTERFACE_LAYER", "LD_LIBRARY_PATH", "LD_BIND_NOW"})
        unsetenv(variable);
    int cpu = pin(options.cpu);

    const fs::path root = temporary_directory();

    std::vector<std::string> open_paths = {WOX_REFERENCE_BLAS, place_beside_thin_back_end(root, 1, options.library)};
    std::vector<Series> sides = {{"libblas.so.3 direct", {}}, {fs::path(options.library).filename().string(), {}}};
    for (const auto& [label, path] : options.compared) {
        open_paths.push_back(place_beside_thin_back_end(root, sides.size(), path));
        sides.push_back({label, {}});
    }

    run_rounds(sides.size(), options, [&](size_t side, bool counted) {
        const double microseconds = measure(open_paths[side]);
        if (counted) sides[side].values.push_back(microseconds);
    });

    std::printf("start-up: library load + first ddot_ (n = 1) over the thin back end, fresh processes,\n"
                "%d rounds interleaved (after %d discarded), pinned to CPU %d\n",
                options.rounds, options.warmup, cpu);
    print_summary_header("microseconds");
    for (const Series& side : sides) print_summary(side);
    for (size_t index = 1; index < sides.size(); ++index) print_ratio(sides[index], sides[0]);
    for (size_t index = 2; index < sides.size(); ++index) print_ratio(sides[1], sides[index]);
    return 0;
}
