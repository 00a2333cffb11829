// The open back end's model: its groups and families (fixed here), and its
// providers and their libraries, read from backend/providers.tbl. The
// generator writes from it everything the run time and CMake know of
// providers; nothing else reads the table.
#pragma once

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace backend_model {

[[noreturn]] inline void die(const std::string& what) {
    std::cerr << "backend_gen: " << what << "\n";
    std::exit(1);
}

// A group is the set of libraries a family is looked up in and bound
// within. Its kind says which provider serves it: the integer groups the
// provider chosen (WOX_PROVIDER), the others the one provider of their
// kind's role whatever the setting. Its integer width (0 but for the
// integer groups) decides which back-end names it takes: a name ending in
// "_64" reaches the 64-bit group, any other the rest.
enum class GroupKind { integer, fft, vector_math };
struct GroupInfo {
    const char* name;
    GroupKind kind;
    int integer_bits;
    const char* description;
};
inline constexpr GroupInfo kGroups[] = {
    {"lp64", GroupKind::integer, 32, "BLAS and LAPACK (32-bit integers)"},
    {"ilp64", GroupKind::integer, 64, "BLAS and LAPACK (64-bit integers)"},
    {"fftw", GroupKind::fft, 0, "FFTW3 (double precision)"},
    {"fftwf", GroupKind::fft, 0, "FFTW3 (single precision)"},
    {"vm", GroupKind::vector_math, 0, "vector math"},
    {"vm_threads", GroupKind::vector_math, 0, "vector math's threads"},
};
inline constexpr int kGroupCount = sizeof kGroups / sizeof kGroups[0];

// What a library is looked up for; "-" (none) for one opened only so that
// the libraries after it find their dependencies.
inline constexpr const char* kServes[] = {"blas", "lapacke", "fft", "vm", "threads"};
inline constexpr int kServesCount = sizeof kServes / sizeof kServes[0];
inline constexpr int kServesNone = kServesCount;

// A family: the routines of one kind in one group, numbered in this order
// in the thunks' descriptors. `example` is a back-end name it serves;
// `entry_tables` the entry families whose names it can serve and
// `prefixes` (if any) the beginnings of those names, which bound what its
// absence takes away. A family of no entry table serves no back-end name:
// the back end's own code looks its routines up (vector math), and
// `without` says what it does when the family's libraries are missing.
struct FamilyInfo {
    const char* name;
    int group;
    int serves;
    const char* description;
    const char* example;
    std::vector<std::string> entry_tables;
    std::vector<std::string> prefixes;
    const char* without = nullptr;

    bool serves_names() const { return !entry_tables.empty(); }
};
inline const FamilyInfo kFamilies[] = {
    {"lp64_blas", 0, 0, "BLAS, CBLAS and LAPACK with 32-bit integers", "DDOT", {"blas", "cblas", "lapack"}, {}},
    {"lp64_lapacke", 0, 1, "LAPACKE with 32-bit integers", "LAPACKE_dgesv", {"lapacke"}, {}},
    {"ilp64_blas", 1, 0, "BLAS, CBLAS and LAPACK with 64-bit integers", "DDOT_64", {"blas", "cblas", "lapack"}, {}},
    {"ilp64_lapacke", 1, 1, "LAPACKE with 64-bit integers", "LAPACKE_dgesv_64", {"lapacke"}, {}},
    {"fftw_double", 2, 2, "FFTW3 in double precision", "fftw_execute", {"fft"}, {"fftw_", "dfftw_"}},
    {"fftw_single", 3, 2, "FFTW3 in single precision", "fftwf_execute", {"fft"}, {"fftwf_", "sfftw_"}},
    {"vector_functions", 4, 3, "Vector math's functions of at most 1 ulp", "Sleef_expd8_u10avx512f", {}, {},
     "vector math computes with the C library's libm"},
    {"vector_threads", 5, 4, "Vector math's long vectors across threads", "GOMP_parallel", {}, {},
     "vector math computes on the calling thread"},
};
inline constexpr int kFamilyCount = sizeof kFamilies / sizeof kFamilies[0];

// The family of a group serving `serves`, or -1.
inline int family_of(int group, int serves) {
    for (int family = 0; family < kFamilyCount; ++family)
        if (kFamilies[family].group == group && kFamilies[family].serves == serves) return family;
    return -1;
}

// optional: a provider the build and the tests go on without (its packages
// are installed when they can be).
enum class Role { none, default_provider, fallback, fft, optional, vector_math };
// The roles as the table writes them, in the order of Role.
inline constexpr const char* kRoleNames[] = {"-", "default", "fallback", "fft", "optional", "vm"};
// The kind of the groups a provider of the role has.
inline GroupKind kind_of(Role role) {
    return role == Role::fft ? GroupKind::fft : role == Role::vector_math ? GroupKind::vector_math : GroupKind::integer;
}
// A provider's thread control: none, its own functions, or those of
// whichever other provider its first library turns out to be.
enum class Threads { none, own, any };
enum class VersionForm { none, description, version, string, any };

struct Provider {
    std::string where;  // file:line: of its row, for messages
    std::string name, label;
    Role role = Role::none;
    Threads threads = Threads::none;
    std::string threads_get, threads_set;
    bool threads_int64 = false;
    VersionForm version = VersionForm::none;
    std::string version_symbol;
    std::string xerbla;  // what its xerbla_ prints, from its error-report row; "" for none
};

struct Library {
    std::string where;
    std::string provider;
    int group = 0;
    int serves = kServesNone;  // kServesNone for "-"
    std::string file, package;
};

struct Table {
    std::vector<Provider> providers;
    std::vector<Library> libraries;

    const Provider& provider(const std::string& name) const {
        for (const Provider& provider : providers)
            if (provider.name == name) return provider;
        die("no provider " + name);
    }
    const Provider& with_role(Role role) const {
        for (const Provider& provider : providers)
            if (provider.role == role) return provider;
        die("no provider with a role");
    }
    // The providers WOX_PROVIDER may name (those of the integer groups), in
    // table order.
    std::vector<const Provider*> choices() const {
        std::vector<const Provider*> list;
        for (const Provider& provider : providers)
            if (kind_of(provider.role) == GroupKind::integer) list.push_back(&provider);
        return list;
    }
    // The libraries a provider opens for a group, in order.
    std::vector<const Library*> set_of(const std::string& provider, int group) const {
        std::vector<const Library*> list;
        for (const Library& library : libraries)
            if (library.provider == provider && library.group == group) list.push_back(&library);
        return list;
    }
};

inline std::string trim(const std::string& text) {
    size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

inline bool small_letters(const std::string& word) {
    return !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
}

inline bool c_identifier(const std::string& word) {
    if (word.empty() || std::isdigit(static_cast<unsigned char>(word[0]))) return false;
    for (char c : word)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

inline int index_of(const std::string& word, const char* const* list, int count) {
    for (int i = 0; i < count; ++i)
        if (word == list[i]) return i;
    return -1;
}

inline Provider read_provider(const std::string& where, const std::vector<std::string>& cells) {
    if (cells.size() != 9) die(where + "a provider row has 9 cells");
    Provider row;
    row.where = where;
    row.name = cells[1];
    row.label = cells[3];
    if (!small_letters(row.name)) die(where + "a provider name is small letters: " + row.name);
    const int role = index_of(cells[2], kRoleNames, sizeof kRoleNames / sizeof kRoleNames[0]);
    if (role < 0) die(where + "a role is default, fallback, fft, optional, vm or -: " + cells[2]);
    row.role = static_cast<Role>(role);
    if (row.label.empty() || row.label.find_first_of("\"\\;$`") != std::string::npos)
        die(where + "a label is plain text: " + row.label);
    const std::string &get = cells[4], &set = cells[5], &width = cells[6];
    if (get == "-" && set == "-" && width == "-") {
        row.threads = Threads::none;
    } else if (get == "any" && set == "-" && width == "-") {
        row.threads = Threads::any;
    } else if (c_identifier(get) && c_identifier(set) && (width == "int" || width == "int64")) {
        row.threads = Threads::own;
        row.threads_get = get, row.threads_set = set;
        row.threads_int64 = width == "int64";
    } else {
        die(where + "thread control is a getter, a setter and int or int64; \"any\", -, -; or -, -, -");
    }
    static const std::map<std::string, VersionForm> kForms = {{"-", VersionForm::none},
                                                              {"description", VersionForm::description},
                                                              {"version", VersionForm::version},
                                                              {"string", VersionForm::string},
                                                              {"any", VersionForm::any}};
    auto form = kForms.find(cells[7]);
    if (form == kForms.end()) die(where + "a version form is description, version, string, any or -: " + cells[7]);
    row.version = form->second;
    bool symbol_wanted = row.version != VersionForm::none && row.version != VersionForm::any;
    if (symbol_wanted ? !c_identifier(cells[8]) : cells[8] != "-")
        die(where + "a version symbol is a C name, and - for the forms - and any: " + cells[8]);
    if (symbol_wanted) row.version_symbol = cells[8];
    return row;
}

inline Library read_library(const std::string& where, const std::vector<std::string>& cells) {
    if (cells.size() != 6) die(where + "a library row has 6 cells");
    Library row;
    row.where = where;
    row.provider = cells[1];
    row.group = -1;
    for (int group = 0; group < kGroupCount; ++group)
        if (cells[2] == kGroups[group].name) row.group = group;
    if (row.group < 0) die(where + "unknown group " + cells[2]);
    row.serves = cells[3] == "-" ? kServesNone : index_of(cells[3], kServes, kServesCount);
    if (row.serves < 0) die(where + "unknown family " + cells[3]);
    row.file = cells[4];
    if (row.file.empty() || row.file[0] == '/' || row.file.find("..") != std::string::npos ||
        row.file.find_first_of(" \"\\;$`") != std::string::npos)
        die(where + "a file is a plain path below the library directory: " + row.file);
    row.package = cells[5];
    if (row.package.size() < 2 ||
        row.package.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.+-") != std::string::npos)
        die(where + "a package is a Debian package name: " + row.package);
    return row;
}

// An error-report row: the provider, and what its xerbla_ prints.
inline void read_xerbla(const std::string& where, const std::vector<std::string>& cells, Table& table) {
    if (cells.size() != 3) die(where + "an error-report row has 3 cells");
    if (cells[2].empty() || cells[2].find_first_of("\"\\\t") != std::string::npos)
        die(where + "an error report is plain text: " + cells[2]);
    for (Provider& provider : table.providers)
        if (provider.name == cells[1]) {
            if (!provider.xerbla.empty()) die(where + "a second error-report row of provider " + cells[1]);
            if (kind_of(provider.role) != GroupKind::integer) die(where + "the fft and vm providers have no xerbla_");
            provider.xerbla = cells[2];
            return;
        }
    die(where + "no provider row of " + cells[1] + " before its error-report row");
}

// Reads and checks the table: rows "| provider | ... |", "| library | ...
// |" and "| xerbla | ... |", '#' starting a comment.
inline Table read_table(const std::string& path) {
    std::ifstream in(path);
    if (!in) die("cannot open " + path);
    Table table;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string where = path + ":" + std::to_string(number) + ": ";
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.size() < 2 || line.front() != '|' || line.back() != '|') die(where + "not a row");
        std::vector<std::string> cells;
        std::istringstream stream(line.substr(1, line.size() - 2));
        for (std::string cell; std::getline(stream, cell, '|');) cells.push_back(trim(cell));
        if (cells.empty()) die(where + "not a row");
        if (cells[0] == "provider") {
            table.providers.push_back(read_provider(where, cells));
        } else if (cells[0] == "library") {
            table.libraries.push_back(read_library(where, cells));
        } else if (cells[0] == "xerbla") {
            read_xerbla(where, cells, table);
        } else {
            die(where + "a row is a provider, a library or an error-report row: " + cells[0]);
        }
    }
    if (table.providers.empty()) die(path + ": no provider");

    std::set<std::string> names;
    for (const Provider& provider : table.providers)
        if (!names.insert(provider.name).second) die(provider.where + "a second row of provider " + provider.name);
    for (Role role : {Role::default_provider, Role::fallback, Role::fft, Role::vector_math}) {
        int count = 0;
        for (const Provider& provider : table.providers) count += provider.role == role;
        if (count != 1)
            die(path + ": one provider has the role " + kRoleNames[static_cast<int>(role)] + ", not " +
                std::to_string(count));
    }
    std::map<std::string, std::string> packages;
    for (const Library& library : table.libraries) {
        if (!names.count(library.provider)) die(library.where + "no provider row of " + library.provider);
        if (kind_of(table.provider(library.provider).role) != kGroups[library.group].kind)
            die(library.where +
                "the fft provider has the FFT groups, the vm provider the vector-math groups, every other provider "
                "the integer groups");
        if (library.serves != kServesNone && family_of(library.group, library.serves) < 0)
            die(library.where + "group " + kGroups[library.group].name + " has no family " + kServes[library.serves]);
        auto [known, added] = packages.emplace(library.file, library.package);
        if (!added && known->second != library.package)
            die(library.where + library.file + " comes from package " + known->second + " on another row");
    }
    // Every provider opens libraries for each group of its kind, the first
    // of them one it looks routines up in.
    for (const Provider& provider : table.providers)
        for (int group = 0; group < kGroupCount; ++group) {
            if (kind_of(provider.role) != kGroups[group].kind) continue;
            std::vector<const Library*> set = table.set_of(provider.name, group);
            if (set.empty()) die(provider.where + provider.name + " opens no library for group " + kGroups[group].name);
            if (set.front()->serves == kServesNone)
                die(set.front()->where + "the first library of a group serves a family");
        }
    return table;
}

}  // namespace backend_model
