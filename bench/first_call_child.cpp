// One measurement of the slow path, in a process of its own. Opens a
// library over the recording stand-in back end and makes one first call, so
// that the back ends are loaded. Then, for each of the first COUNT Fortran
// BLAS entries that pass their arguments on by a plain jump (their
// arguments may then be anything: the stand-in only records them), it times
// the entry's first call and a direct call of the back-end routine right
// after, and prints the difference: "first NANOSECONDS". Last it times
// warm pairs of wox_sdl_lock and wox_sdl_unlock in batches and prints the
// median per pair: "pair NANOSECONDS".
//
//   wox_bench_first_call_child LIBRARY ENTRIES_TSV COUNT
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_symbol.h"
#include "fresh_process.h"

namespace {

using Routine = void (*)();
using Clock = std::chrono::steady_clock;

struct Entry {
    std::string name;
    std::string backend;
};

// The columns of the generated entry table that the selection reads.
std::vector<Entry> jump_form_blas_entries(const char* table, size_t count) {
    std::ifstream in(table);
    if (!in) fresh_process::die(std::string("cannot read ") + table);
    std::vector<Entry> entries;
    for (std::string line; entries.size() < count && std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells;
        std::stringstream row(line);
        for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
        // function, aliases, template, slots, backend, resolver, words,
        // appended, widened, form, fail, result, source, callee, params, family
        if (cells.size() < 16) fresh_process::die(std::string("short row in ") + table + ": " + line);
        if (cells[15] == "blas" && cells[2] == "fortran" && cells[9] == "jump" && cells[7] == "-")
            entries.push_back({cells[0], cells[4]});
    }
    if (entries.size() < count) fresh_process::die("too few jump-form BLAS entries in the table");
    return entries;
}

double nanoseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::nano>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
    fresh_process::program_name = "wox_bench_first_call_child";
    if (argc != 4) fresh_process::die("usage: wox_bench_first_call_child LIBRARY ENTRIES_TSV COUNT");
    const std::vector<Entry> entries =
        jump_form_blas_entries(argv[2], static_cast<size_t>(fresh_process::to_count(argv[3], "COUNT")));
    void* library = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
    if (!library) fresh_process::die(dlerror());
    std::vector<Routine> through_library;
    for (const Entry& entry : entries) through_library.push_back(symbol<Routine>(library, entry.name.c_str()));
    symbol<int (*)()>(library, "WOX_Get_Max_Threads")();  // loads the back ends
    void* core = dlopen("libwox_core.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!core) fresh_process::die("the core library is not loaded");

    for (size_t index = 0; index < entries.size(); ++index) {
        const Clock::time_point before_entry = Clock::now();
        through_library[index]();
        const Clock::time_point after_entry = Clock::now();
        Routine direct = symbol<Routine>(core, entries[index].backend.c_str());
        const Clock::time_point before_direct = Clock::now();
        direct();
        const Clock::time_point after_direct = Clock::now();
        std::printf("first %.1f\n",
                    nanoseconds(before_entry, after_entry) - nanoseconds(before_direct, after_direct));
    }

    auto lock = symbol<volatile int* (*)()>(library, "wox_sdl_lock");
    auto unlock = symbol<int (*)()>(library, "wox_sdl_unlock");
    constexpr int kBatches = 201;
    constexpr int kPairs = 1000;
    std::vector<double> per_pair;
    for (int batch = 0; batch < kBatches; ++batch) {
        const Clock::time_point start = Clock::now();
        for (int pair = 0; pair < kPairs; ++pair) {
            lock();
            unlock();
        }
        per_pair.push_back(nanoseconds(start, Clock::now()) / kPairs);
    }
    std::printf("pair %.2f\n", fresh_process::median(per_pair));
    return 0;
}
