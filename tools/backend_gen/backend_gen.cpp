// backend_gen: writes the forwarding part of the open back end from the
// entry fixture (entries.tsv), the provider table (backend/providers.tbl)
// and the dynamic symbol tables of the provider libraries installed at
// build time.
//
//   backend_gen --entries <entries.tsv> --providers <providers.tbl>
//               --libdir <system library directory> --out <dir>
//
// A back-end name of a host entry is served when some provider library of
// its family defines the routine: the core gets a forwarding thunk for it;
// any other name stays undefined, so its entry fails as before any back end
// that lacks the routine. A name ending in "_64" belongs to the 64-bit
// integer group under the name without the suffix, any other name to the
// 32-bit group or to FFTW3; an all-upper-case name stands for the Fortran
// routine (lower case, trailing underscore), any other name for itself,
// but for the few names of kAliases. The ILP64 interface library gets, for
// every name X whose X_64 is also a served back-end name, a thunk X
// forwarding where X_64 does.
//
// The complex-valued functions (the entries whose result is "complex"; a
// name beginning with C returns two floats, one with Z two doubles) get, in
// the interface libraries of the product's own convention, a routine that
// takes the result's address first: complex_results_lp64.inc and
// complex_results_ilp64.inc, rows of WOX_COMPLEX_RESULT
// (backend/interface/complex_results.cpp). A name X_64 reaches the 64-bit
// group in both; a plain name X the 32-bit group in the LP64 library and
// where X_64 does in the ILP64 one.
//
// Output: core_thunks.S, ilp64_thunks.S, the two complex_results files,
// provider_table.inc (the table for the run time, files relative to the
// library directory), served.tsv (back-end name, library, family and
// symbol; "-" for a name no provider serves) and providers.tsv (provider,
// group, serves and the file's path, for the tests).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "elf_symbols.h"
#include "fixture_reader.h"

namespace {

[[noreturn]] void die(const std::string& what) {
    std::cerr << "backend_gen: " << what << "\n";
    std::exit(1);
}

// The families, in the order of the run time's ProviderFamily; a family's
// group is the set of libraries it is looked up in and bound within.
struct FamilyInfo {
    const char* name;
    const char* group;
    const char* serves;
};
const FamilyInfo kFamilies[] = {
    {"lp64_blas", "lp64", "blas"},   {"lp64_lapacke", "lp64", "lapacke"},
    {"ilp64_blas", "ilp64", "blas"}, {"ilp64_lapacke", "ilp64", "lapacke"},
    {"fftw", "fftw", "fft"},         {"fftwf", "fftwf", "fft"},
};
constexpr int kFamilyCount = sizeof kFamilies / sizeof kFamilies[0];
const int kNarrowFamilies[] = {0, 1, 4, 5};
const int kWideFamilies[] = {2, 3};
const char* const kGroups[] = {"lp64", "ilp64", "fftw", "fftwf"};
const char* const kServes[] = {"blas", "lapacke", "fft", "-"};

// Back-end names whose routine has another name in the providers: the
// error-report names all reach the providers' xerbla_, the internal timer
// their dsecnd_.
const std::map<std::string, std::string> kAliases = {
    {"xerbla", "xerbla_"},
    {"XERBLA_", "xerbla_"},
    {"cdecl_xerbla", "xerbla_"},
    {"wox_serv_iface_xerbla", "xerbla_"},
    {"wox_serv_iface_dsecnd", "dsecnd_"},
};

// Names of the functions a shared library defines (its .dynsym).
std::set<std::string> defined_functions(const std::string& path) {
    std::set<std::string> names;
    std::string error;
    if (!wox_test::read_defined_functions(path, names, error)) die(error);
    return names;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool one_of(const std::string& word, const char* const* list, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (word == list[i]) return true;
    return false;
}

std::string trim(const std::string& text) {
    size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// A table's rows "| cell | cell ... |", each with `count` cells and the
// place it stands for messages; '#' starts a comment.
struct TableRow {
    std::string where;
    std::vector<std::string> cells;
};

std::vector<TableRow> read_rows(const std::string& path, size_t count) {
    std::ifstream in(path);
    if (!in) die("cannot open " + path);
    std::vector<TableRow> rows;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string where = path + ":" + std::to_string(number) + ": ";
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.front() != '|' || line.back() != '|' || line.size() < 2) die(where + "not a row");
        std::vector<std::string> cells;
        std::istringstream stream(line.substr(1, line.size() - 2));
        for (std::string cell; std::getline(stream, cell, '|');) cells.push_back(trim(cell));
        if (cells.size() != count) die(where + "a row has " + std::to_string(count) + " cells");
        rows.push_back({where, cells});
    }
    return rows;
}

struct ProviderLibrary {
    std::string provider, group, serves, file;
};

// Rows "| provider | group | serves | file |".
std::vector<ProviderLibrary> read_providers(const std::string& path) {
    std::vector<ProviderLibrary> rows;
    for (const TableRow& table_row : read_rows(path, 4)) {
        const std::string& where = table_row.where;
        const std::vector<std::string>& cells = table_row.cells;
        ProviderLibrary row{cells[0], cells[1], cells[2], cells[3]};
        if (row.provider.empty() || row.provider.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
            die(where + "a provider name is small letters: " + row.provider);
        if (!one_of(row.group, kGroups, 4)) die(where + "unknown group " + row.group);
        if (!one_of(row.serves, kServes, 4)) die(where + "unknown family " + row.serves);
        if (row.file.empty() || row.file[0] == '/' || row.file.find("..") != std::string::npos ||
            row.file.find_first_of(" \"\\") != std::string::npos)
            die(where + "a file is a plain path below the library directory: " + row.file);
        rows.push_back(row);
    }
    if (rows.empty()) die(path + ": no provider");
    return rows;
}

struct Target {
    int family = -1;
    std::string symbol;
};

// The routines each family can reach: the union over the installed
// libraries of every provider that serve it.
class Families {
   public:
    std::set<std::string> symbols[kFamilyCount];

    Target find(const std::string& backend) const {
        bool wide = ends_with(backend, "_64");
        std::string base = wide ? backend.substr(0, backend.size() - 3) : backend;
        std::string symbol = base;
        if (auto alias = kAliases.find(base); alias != kAliases.end()) {
            symbol = alias->second;
        } else {
            bool has_lower = false, has_upper = false;
            for (char c : base) {
                has_lower |= std::islower(static_cast<unsigned char>(c)) != 0;
                has_upper |= std::isupper(static_cast<unsigned char>(c)) != 0;
            }
            if (has_upper && !has_lower) {
                for (char& c : symbol) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                symbol += "_";
            }
        }
        if (wide) {
            for (int family : kWideFamilies)
                if (symbols[family].count(symbol)) return {family, symbol};
        } else {
            for (int family : kNarrowFamilies)
                if (symbols[family].count(symbol)) return {family, symbol};
        }
        return {};
    }
};

// Where the 64-bit interface library sends a plain name X: where X_64 is
// served; none (family < 0) for a name ending in _64 or without a served
// X_64.
Target wide_form(const std::string& name, const std::set<std::string>& names, const Families& families) {
    if (ends_with(name, "_64") || !names.count(name + "_64")) return {};
    return families.find(name + "_64");
}

void write_if_changed(const std::string& path, const std::string& text) {
    std::ifstream old(path, std::ios::binary);
    if (old) {
        std::string previous((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
        if (previous == text) return;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out || !(out << text)) die("cannot write " + path);
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// The complex-valued functions' routines of the own-convention interface
// libraries, from the fixture's host entries whose result is complex; their
// rows of served.tsv go to `served`. Returns the number of routines
// written, over both libraries.
int write_complex_results(const std::vector<wox_test::FixtureLine>& lines, const std::set<std::string>& names,
                          const Families& families, const std::string& out_dir, std::ostream& served) {
    std::ostringstream layers[2];  // lp64, ilp64
    const char* const kLayers[2] = {"orvik_lp64", "orvik_ilp64"};
    for (std::ostringstream& layer : layers)
        layer << "// Generated by backend_gen from entries.tsv and the provider libraries.\n";
    int written = 0;
    for (const wox_test::FixtureLine& line : lines) {
        if (line.get("resolver") != "host" || line.get("result") != "complex") continue;
        const std::string name = line.get("backend");
        const char* value = name[0] == 'C' ? "SingleComplex" : name[0] == 'Z' ? "DoubleComplex" : nullptr;
        if (!value) die(name + ": a complex-valued name begins with C (single) or Z (double)");
        const std::string appended = line.get("appended");
        if (!appended.empty() && appended != "0") die(name + ": a complex-valued entry that appends words");
        // The entry's words: the result's address, then the function's arguments.
        int words = std::atoi(line.get("words").c_str());
        if (words < 2) die(name + ": a complex-valued entry without the result's address and an argument");

        Target targets[2] = {families.find(name), wide_form(name, names, families)};
        if (targets[1].family < 0) targets[1] = targets[0];
        std::string parameters, arguments;
        for (int word = 1; word < words; ++word) {
            std::string argument = "w" + std::to_string(word);
            parameters += (word > 1 ? ", Word " : "Word ") + argument;
            arguments += (word > 1 ? ", " : "") + argument;
        }
        for (int layer = 0; layer < 2; ++layer) {
            const Target& target = targets[layer];
            if (target.family < 0) continue;
            layers[layer] << "WOX_COMPLEX_RESULT(" << name << ", " << value << ", " << target.family << ", \""
                          << target.symbol << "\", (" << parameters << "), (" << arguments << "))\n";
            served << name << '\t' << kLayers[layer] << '\t' << kFamilies[target.family].name << '\t'
                   << target.symbol << '\n';
            ++written;
        }
    }
    write_if_changed(out_dir + "/complex_results_lp64.inc", layers[0].str());
    write_if_changed(out_dir + "/complex_results_ilp64.inc", layers[1].str());
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    std::string entries_path, providers_path, libdir, out_dir;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) die("missing value of " + arg);
        if (arg == "--entries") {
            entries_path = argv[++i];
        } else if (arg == "--providers") {
            providers_path = argv[++i];
        } else if (arg == "--libdir") {
            libdir = argv[++i];
        } else if (arg == "--out") {
            out_dir = argv[++i];
        } else {
            die("unknown argument " + arg);
        }
    }
    if (entries_path.empty() || providers_path.empty() || libdir.empty() || out_dir.empty())
        die("need --entries, --providers, --libdir and --out");
    if (libdir.back() != '/') libdir += '/';

    std::vector<ProviderLibrary> providers = read_providers(providers_path);
    Families families;
    std::set<std::string> read, missing;
    for (const ProviderLibrary& library : providers) {
        if (library.serves == "-") continue;
        std::string path = libdir + library.file;
        if (!exists(path)) {
            missing.insert(path);
            continue;
        }
        std::set<std::string> names = defined_functions(path);
        read.insert(path);
        for (int family = 0; family < kFamilyCount; ++family)
            if (library.group == kFamilies[family].group && library.serves == kFamilies[family].serves)
                families.symbols[family].insert(names.begin(), names.end());
    }

    // Back-end names of the host entries (the core's names).
    std::vector<wox_test::FixtureLine> lines;
    std::string error;
    if (!wox_test::read_fixture(entries_path, lines, error)) die(error);
    std::set<std::string> names;
    for (const wox_test::FixtureLine& line : lines)
        if (line.get("resolver") == "host") names.insert(line.get("backend"));

    std::ostringstream core, ilp64, served;
    const char* header =
        "/* Generated by backend_gen from entries.tsv and the provider libraries. */\n"
        "#include \"forward_macros.h\"\n\n";
    core << header;
    ilp64 << header;
    int counts[kFamilyCount] = {}, unserved = 0, wide_served = 0;
    for (const std::string& name : names) {
        Target target = families.find(name);
        if (target.family >= 0) {
            core << "        WOX_FORWARD_THUNK " << name << ", " << target.family << ", " << target.symbol << "\n";
            ++counts[target.family];
            served << name << "\tcore\t" << kFamilies[target.family].name << '\t' << target.symbol << '\n';
        } else {
            ++unserved;
            served << name << "\t-\t-\t-\n";
        }
        if (Target wide = wide_form(name, names, families); wide.family >= 0) {
            ilp64 << "        WOX_FORWARD_THUNK " << name << ", " << wide.family << ", " << wide.symbol << "\n";
            served << name << "\tilp64\t" << kFamilies[wide.family].name << '\t' << wide.symbol << '\n';
            ++wide_served;
        }
    }
    const char* trailer = "\n        .section .note.GNU-stack,\"\",@progbits\n";
    core << trailer;
    ilp64 << trailer;

    int complex_results = write_complex_results(lines, names, families, out_dir, served);

    std::ostringstream table, listing;
    table << "// Generated by backend_gen from providers.tbl: provider, group, family\n"
             "// served, file below the library directory.\n";
    for (const ProviderLibrary& library : providers) {
        table << "{\"" << library.provider << "\", ProviderGroup::" << library.group << ", ";
        table << (library.serves == "-" ? std::string("ServedFamily::none") : "ServedFamily::" + library.serves);
        table << ", \"" << library.file << "\"},\n";
        listing << library.provider << '\t' << library.group << '\t' << library.serves << '\t' << libdir
                << library.file << '\n';
    }

    write_if_changed(out_dir + "/core_thunks.S", core.str());
    write_if_changed(out_dir + "/ilp64_thunks.S", ilp64.str());
    write_if_changed(out_dir + "/provider_table.inc", table.str());
    write_if_changed(out_dir + "/served.tsv", served.str());
    write_if_changed(out_dir + "/providers.tsv", listing.str());

    std::cout << "backend_gen: " << names.size() << " back-end names, " << read.size()
              << " provider libraries read; served per family";
    for (int family = 0; family < kFamilyCount; ++family)
        std::cout << ' ' << kFamilies[family].name << '=' << counts[family];
    std::cout << "; by no provider " << unserved << "; ILP64 interface " << wide_served
              << "; own-convention complex-valued routines " << complex_results << "\n";
    for (const std::string& path : missing) std::cout << "backend_gen: not installed: " << path << "\n";
    return 0;
}
