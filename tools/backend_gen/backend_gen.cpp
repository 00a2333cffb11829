// backend_gen: writes the forwarding part of the open back end from the
// entry fixture (entries.tsv), the provider table (backend/providers.tbl)
// and the dynamic symbol tables of the provider libraries installed at
// build time; at configure time, CMake's list of providers and the report
// of what the back end will serve.
//
//   backend_gen --providers <providers.tbl> --libdir <system library directory>
//               --entries <entries.tsv> --out <dir>
//   backend_gen --providers <providers.tbl> --libdir <system library directory>
//               --configure <providers.cmake> --abi-lists <file.abilist>...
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
// Output at build time: core_thunks.S, ilp64_thunks.S, the two
// complex_results files, provider_model.h (the families, groups and
// providers for the run time), provider_table.inc (its table of libraries,
// files relative to the library directory), served.tsv (back-end name,
// library, family and symbol; "-" for a name no provider serves) and
// providers.tsv (provider, group, serves and the file's path, for the
// tests) and provider_rows.tsv (each provider's row, for the tests'
// expectations). At configure time: providers.cmake, which the back end's and the
// tests' CMake files include, with the report of what the back end serves
// per family and what each missing library takes away; the back-end names
// come then from the committed ABI lists, which the tests keep equal to
// the fixture.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "elf_symbols.h"
#include "fixture_reader.h"
#include "table_model.h"

namespace {

using namespace backend_model;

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

bool exists(const std::string& path) { return std::ifstream(path).good(); }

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
        for (int family = 0; family < kFamilyCount; ++family)
            if (kFamilies[family].serves_names() && (kGroups[kFamilies[family].group].integer_bits == 64) == wide &&
                symbols[family].count(symbol))
                return {family, symbol};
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

// A complex-valued name's routine in the LP64 and the ILP64 libraries of
// the own convention.
struct ComplexTargets {
    Target layers[2];
};
ComplexTargets complex_targets(const std::string& name, const std::set<std::string>& names, const Families& families) {
    ComplexTargets targets{{families.find(name), wide_form(name, names, families)}};
    if (targets.layers[1].family < 0) targets.layers[1] = targets.layers[0];
    return targets;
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

// The installed libraries' routines, per family; the files read.
struct Installed {
    Families families;
    std::set<std::string> read, missing;
};

Installed read_installed(const Table& table, const std::string& libdir) {
    Installed installed;
    for (const Library& library : table.libraries) {
        if (library.serves == kServesNone) continue;
        std::string path = libdir + library.file;
        if (!exists(path)) {
            installed.missing.insert(path);
            continue;
        }
        std::set<std::string> names = defined_functions(path);
        installed.read.insert(path);
        std::set<std::string>& symbols = installed.families.symbols[family_of(library.group, library.serves)];
        symbols.insert(names.begin(), names.end());
    }
    return installed;
}

// What the back end serves of the host entries' back-end names.
struct Served {
    std::set<std::string> names;  // every back-end name of a host entry
    int counts[kFamilyCount] = {};
    int unserved = 0, wide = 0, complex_results = 0;
    std::set<std::string> unserved_names;

    int total() const {
        int core = 0;
        for (int count : counts) core += count;
        return core + wide + complex_results;
    }
};

Served count_served(const std::vector<wox_test::FixtureLine>& lines, const Families& families) {
    Served served;
    for (const wox_test::FixtureLine& line : lines)
        if (line.get("resolver") == "host") served.names.insert(line.get("backend"));
    for (const std::string& name : served.names) {
        Target target = families.find(name);
        if (target.family >= 0) {
            ++served.counts[target.family];
        } else {
            ++served.unserved;
            served.unserved_names.insert(name);
        }
        if (wide_form(name, served.names, families).family >= 0) ++served.wide;
    }
    for (const wox_test::FixtureLine& line : lines) {
        if (line.get("resolver") != "host" || line.get("result") != "complex") continue;
        for (const Target& target : complex_targets(line.get("backend"), served.names, families).layers)
            served.complex_results += target.family >= 0;
    }
    return served;
}

// The complex-valued functions' routines of the own-convention interface
// libraries, from the fixture's host entries whose result is complex; their
// rows of served.tsv go to `served`.
void write_complex_results(const std::vector<wox_test::FixtureLine>& lines, const std::set<std::string>& names,
                           const Families& families, const std::string& out_dir, std::ostream& served) {
    std::ostringstream layers[2];  // lp64, ilp64
    const char* const kLayers[2] = {"orvik_lp64", "orvik_ilp64"};
    for (std::ostringstream& layer : layers)
        layer << "// Generated by backend_gen from entries.tsv and the provider libraries.\n";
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

        ComplexTargets targets = complex_targets(name, names, families);
        std::string parameters, arguments;
        for (int word = 1; word < words; ++word) {
            std::string argument = "w" + std::to_string(word);
            parameters += (word > 1 ? ", Word " : "Word ") + argument;
            arguments += (word > 1 ? ", " : "") + argument;
        }
        for (int layer = 0; layer < 2; ++layer) {
            const Target& target = targets.layers[layer];
            if (target.family < 0) continue;
            const char* family = kFamilies[target.family].name;
            layers[layer] << "WOX_COMPLEX_RESULT(" << name << ", " << value << ", " << family << ", \"" << target.symbol
                          << "\", (" << parameters << "), (" << arguments << "))\n";
            served << name << '\t' << kLayers[layer] << '\t' << family << '\t' << target.symbol << '\n';
        }
    }
    write_if_changed(out_dir + "/complex_results_lp64.inc", layers[0].str());
    write_if_changed(out_dir + "/complex_results_ilp64.inc", layers[1].str());
}

// A provider's thread control and version form, by their names in the
// run time's model (ThreadControlForm, VersionForm).
const char* thread_form(const Provider& provider) {
    if (provider.threads == Threads::none) return "none";
    if (provider.threads == Threads::any) return "any";
    return provider.threads_int64 ? "own_int64" : "own_int";
}
const char* version_form(const Provider& provider) {
    const char* const kForms[] = {"none", "description", "version", "string", "any"};
    return kForms[static_cast<int>(provider.version)];
}

// provider_model.h: the families, groups and providers as the run time
// uses them, checked at compile time against their numbering; usable from
// assembly for the number of families.
std::string model_header(const Table& table) {
    std::ostringstream out;
    auto quoted = [](const std::string& text) { return "\"" + text + "\""; };
    auto symbol = [&](const std::string& name) { return name.empty() ? std::string("nullptr") : quoted(name); };
    out << "// Generated by backend_gen from providers.tbl: the open back end's families,\n"
           "// groups and providers.\n"
           "#pragma once\n\n"
           "// The number of provider families: a descriptor's family is below it.\n"
           "#define WOX_PROVIDER_FAMILY_COUNT "
        << kFamilyCount << "\n\n#ifndef __ASSEMBLER__\n#include <cstdint>\n\nnamespace wox_backend {\n\n";
    out << "enum class ProviderGroup : uint8_t {";
    for (int group = 0; group < kGroupCount; ++group) out << (group ? ", " : " ") << kGroups[group].name;
    out << " };\ninline constexpr int kGroupCount = " << kGroupCount << ";\n\n";
    out << "// What a library is looked up for; none for one opened only so that the\n"
           "// libraries after it find their dependencies.\n"
           "enum class ServedFamily : uint8_t {";
    for (int serves = 0; serves < kServesCount; ++serves) out << ' ' << kServes[serves] << ',';
    out << " none };\n\n";
    out << "// The families of back-end routines, numbered as the thunks' descriptors\n"
           "// carry them.\n"
           "enum ProviderFamily : uint8_t {";
    for (int family = 0; family < kFamilyCount; ++family) out << (family ? ", " : " ") << kFamilies[family].name;
    out << " };\ninline constexpr int kFamilyCount = WOX_PROVIDER_FAMILY_COUNT;\n\n";

    out << "// The kind of a group says which provider serves it: the integer groups the\n"
           "// one WOX_PROVIDER chooses, the others the one provider of their kind,\n"
           "// whatever the setting.\n"
           "enum class GroupKind : uint8_t { integer, fft, vector_math };\n\n"
           "struct GroupModel {\n    ProviderGroup group;\n    GroupKind kind;\n"
           "    int integer_bits;  // 0 but for the integer groups\n"
           "    const char* description;\n"
           "    const char* routine_prefix;  // of its C routines where its family names one (fftw_), else \"\"\n"
           "    const char* fixed_provider;  // serves it whatever WOX_PROVIDER says; null for the integer groups\n"
           "    const char* fixed_serves;    // what that provider serves for every provider, for the trace\n"
           "};\ninline constexpr GroupModel kGroupModel[kGroupCount] = {\n";
    static const char* const kKindNames[] = {"integer", "fft", "vector_math"};
    for (int group = 0; group < kGroupCount; ++group) {
        const GroupInfo& info = kGroups[group];
        std::string prefix;
        for (const FamilyInfo& family : kFamilies)
            if (family.group == group && !family.prefixes.empty()) prefix = family.prefixes.front();
        const bool fixed = info.kind != GroupKind::integer;
        const bool fft = info.kind == GroupKind::fft;
        out << "    {ProviderGroup::" << info.name << ", GroupKind::" << kKindNames[static_cast<int>(info.kind)] << ", "
            << info.integer_bits << ", " << quoted(info.description) << ", " << quoted(prefix) << ", "
            << (fixed ? quoted(table.with_role(fft ? Role::fft : Role::vector_math).name) : "nullptr") << ", "
            << (fixed ? quoted(fft ? "FFTW3" : "vector math") : "nullptr") << "},\n";
    }
    out << "};\n\n// Whether a group is FFTW3's; vector math's; one of an integer width.\n"
           "constexpr bool fft_group(ProviderGroup group) {\n"
           "    return kGroupModel[static_cast<int>(group)].kind == GroupKind::fft;\n}\n"
           "constexpr bool vector_math_group(ProviderGroup group) {\n"
           "    return kGroupModel[static_cast<int>(group)].kind == GroupKind::vector_math;\n}\n"
           "constexpr bool integer_group(ProviderGroup group) {\n"
           "    return kGroupModel[static_cast<int>(group)].kind == GroupKind::integer;\n}\n\n";
    out << "struct FamilyModel {\n    ProviderFamily family;\n    ProviderGroup group;\n    ServedFamily serves;\n"
           "    const char* name;\n};\ninline constexpr FamilyModel kFamilyModel[kFamilyCount] = {\n";
    for (const FamilyInfo& family : kFamilies)
        out << "    {" << family.name << ", ProviderGroup::" << kGroups[family.group].name
            << ", ServedFamily::" << kServes[family.serves] << ", " << quoted(family.name) << "},\n";
    out << "};\n\n";

    out << "// A provider's thread control: none, its own (getter and setter taking and\n"
           "// returning int or int64_t), or whichever other provider's its first\n"
           "// library defines.\n"
           "enum class ThreadControlForm : uint8_t { none, own_int, own_int64, any };\n"
           "// What a provider says of itself: a function returning its whole\n"
           "// description, one returning its version (shown after its label, with\n"
           "// LAPACK's ilaver_), a string object holding its version, whichever other\n"
           "// provider's its first library defines, or LAPACK's ilaver_ alone.\n"
           "enum class VersionForm : uint8_t { none, description, version, string, any };\n\n"
           "struct ProviderModel {\n    const char* name;  // the WOX_PROVIDER value\n    const char* label;\n"
           "    ThreadControlForm threads;\n    const char* threads_get;\n    const char* threads_set;\n"
           "    VersionForm version;\n    const char* version_symbol;\n};\n";
    out << "inline constexpr ProviderModel kProviderModel[] = {\n";
    for (const Provider& provider : table.providers)
        out << "    {" << quoted(provider.name) << ", " << quoted(provider.label)
            << ", ThreadControlForm::" << thread_form(provider) << ", " << symbol(provider.threads_get) << ", "
            << symbol(provider.threads_set) << ", VersionForm::" << version_form(provider) << ", "
            << symbol(provider.version_symbol) << "},\n";
    out << "};\ninline constexpr int kProviderCount = sizeof kProviderModel / sizeof kProviderModel[0];\n\n";
    std::vector<const Provider*> choices = table.choices();
    std::string list;
    for (size_t i = 0; i < choices.size(); ++i)
        list += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i]->name;
    out << "// Chosen while WOX_PROVIDER is unset; instead when the default cannot be\n"
           "// loaded; the providers of the FFT groups and of vector math's, whatever\n"
           "// the setting.\n"
        << "inline constexpr const char* kDefaultProvider = " << quoted(table.with_role(Role::default_provider).name)
        << ";\ninline constexpr const char* kFallbackProvider = " << quoted(table.with_role(Role::fallback).name)
        << ";\ninline constexpr const char* kFftProvider = " << quoted(table.with_role(Role::fft).name)
        << ";\ninline constexpr const char* kVectorMathProvider = " << quoted(table.with_role(Role::vector_math).name)
        << ";\n// The values of WOX_PROVIDER, for messages.\ninline constexpr const char* kProviderChoices = "
        << quoted(list) << ";\n\n";

    out << "// Each row stands at its own number.\n"
           "consteval bool rows_in_order() {\n"
           "    for (int group = 0; group < kGroupCount; ++group)\n"
           "        if (static_cast<int>(kGroupModel[group].group) != group) return false;\n"
           "    for (int family = 0; family < kFamilyCount; ++family)\n"
           "        if (static_cast<int>(kFamilyModel[family].family) != family) return false;\n"
           "    return true;\n"
           "}\n"
           "static_assert(rows_in_order(), \"the provider model's rows follow its numbering\");\n\n"
           "}  // namespace wox_backend\n#endif\n";
    return out.str();
}

std::string thousands(long value) {
    std::string digits = std::to_string(value), text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::string joined(const std::vector<std::string>& words, const char* last = " and ") {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) text += (i == 0 ? "" : i + 1 == words.size() ? last : ", ") + words[i];
    return text;
}

// The libraries a provider needs for a family: those it opens up to its
// last one of the family, but for the ones that serve nothing (passed over
// when missing). Empty when it has no library of the family.
std::vector<const Library*> needed_for(const Table& table, const std::string& provider, int family) {
    std::vector<const Library*> set = table.set_of(provider, kFamilies[family].group), needed;
    size_t last = set.size();
    for (size_t i = 0; i < set.size(); ++i)
        if (set[i]->serves == kFamilies[family].serves) last = i;
    if (last == set.size()) return needed;
    for (size_t i = 0; i <= last; ++i)
        if (set[i]->serves != kServesNone) needed.push_back(set[i]);
    return needed;
}

// The report of what the back end serves with the libraries installed:
// per family its providers and names, the totals, and what each missing
// library takes away.
std::vector<std::string> report(const Table& table, const std::string& libdir, const Served& served,
                                const std::map<std::string, std::string>& entry_table_of) {
    std::vector<std::string> lines;
    auto installed = [&](const Library& library) { return exists(libdir + library.file); };
    // What a family could still serve: the unserved names of its entry
    // tables, width and prefixes.
    auto at_most = [&](const FamilyInfo& info) {
        bool wide = kGroups[info.group].integer_bits == 64;
        int count = 0;
        for (const std::string& name : served.unserved_names) {
            auto table_of = entry_table_of.find(name);
            if (table_of == entry_table_of.end() || ends_with(name, "_64") != wide) continue;
            bool in_tables = false, prefixed = info.prefixes.empty();
            for (const std::string& entry_table : info.entry_tables) in_tables |= table_of->second == entry_table;
            for (const std::string& prefix : info.prefixes) prefixed |= name.rfind(prefix, 0) == 0;
            count += in_tables && prefixed;
        }
        return count;
    };
    auto not_served = [&](int family) {
        const FamilyInfo& info = kFamilies[family];
        return std::string(info.description) + " (`" + info.example + "`, up to " + thousands(at_most(info)) +
               " names) not served";
    };

    // A provider serves a family when its first library of the group and
    // one of the family's are installed; "without" names what else it needs.
    // A family of no back-end name (vector math's) names its libraries
    // installed, or what the back end does without them.
    for (int family = 0; family < kFamilyCount; ++family) {
        const FamilyInfo& info = kFamilies[family];
        std::vector<std::string> providers, files;
        for (const Provider& provider : table.providers) {
            std::vector<const Library*> needed = needed_for(table, provider.name, family);
            bool serving = false;
            for (const Library* library : needed) serving |= library->serves == info.serves && installed(*library);
            if (needed.empty() || !installed(*needed.front()) || !serving) continue;
            std::vector<std::string> lacking;
            for (const Library* library : needed)
                if (!installed(*library)) lacking.push_back(library->file);
            providers.push_back(provider.name + (lacking.empty() ? "" : " (without " + joined(lacking) + ")"));
            if (!info.serves_names())
                for (const Library* library : needed)
                    if (library->serves == info.serves && installed(*library)) files.push_back(library->file);
        }
        if (!info.serves_names())
            lines.push_back(std::string(info.description) + ": " +
                            (files.empty() ? std::string("none, ") + info.without
                                           : "by " + joined(files) + " (" + joined(providers) + ")"));
        else if (providers.empty() || served.counts[family] == 0)
            lines.push_back(not_served(family));
        else
            lines.push_back(std::string(info.description) + ": " + thousands(served.counts[family]) + " names, by " +
                            joined(providers));
    }
    lines.push_back(thousands(served.total()) + " back-end names served (" +
                    thousands(served.total() - served.wide - served.complex_results) + " by the core, " +
                    thousands(served.wide) + " by the 64-bit interface libraries, " +
                    thousands(served.complex_results) + " complex-valued routines), " + thousands(served.unserved) +
                    " of the entries' " + thousands(served.names.size()) + " by no provider");

    const std::string& default_name = table.with_role(Role::default_provider).name;
    const std::string& fallback_name = table.with_role(Role::fallback).name;
    auto fallback_serves = [&](int group) {
        std::vector<const Library*> set = table.set_of(fallback_name, group);
        return !set.empty() && installed(*set.front());
    };
    std::set<std::string> reported;
    for (const Library& missing : table.libraries) {
        if (missing.serves == kServesNone || installed(missing) || !reported.insert(missing.file).second) continue;
        std::set<int> lost, unlooked;  // families of names, and of the back end's own lookups
        std::vector<std::string> unloadable;
        std::map<int, std::vector<std::string>> partly, blocked;  // family -> providers
        for (const Provider& provider : table.providers)
            for (int family = 0; family < kFamilyCount; ++family) {
                std::vector<const Library*> needed = needed_for(table, provider.name, family);
                const Library* row = nullptr;
                for (const Library* library : needed)
                    if (library->file == missing.file) row = library;
                if (!row) continue;
                if (!kFamilies[family].serves_names()) {
                    unlooked.insert(family);
                    continue;
                }
                std::string group = kGroups[row->group].description;
                std::string fails = "WOX_PROVIDER=" + provider.name + " fails for " + group;
                if (provider.name == default_name)
                    fails = "the default provider " + provider.name + " cannot be loaded for " + group +
                            " (the fallback " + fallback_name +
                            (fallback_serves(row->group) ? " serves it)" : " cannot either)");
                if (served.counts[family] == 0)
                    lost.insert(family);
                else if (row == needed.front())
                    unloadable.push_back(fails);
                else if (row->serves == kFamilies[family].serves)
                    partly[family].push_back(provider.name);
                else
                    blocked[family].push_back(provider.name);
            }
        std::vector<std::string> takes;
        for (int family : lost) takes.push_back(not_served(family));
        for (int family : unlooked) takes.push_back(kFamilies[family].without);
        for (const std::string& fails : unloadable)
            if (std::find(takes.begin(), takes.end(), fails) == takes.end()) takes.push_back(fails);
        for (const auto& [family, providers] : partly)
            takes.push_back("the routines of " + std::string(kFamilies[family].description) +
                            " that only it defines are missing from " + joined(providers));
        for (const auto& [family, providers] : blocked)
            takes.push_back(joined(providers) + " cannot open their libraries of " + kFamilies[family].description);
        lines.push_back(missing.file + " missing (package " + missing.package + "): " + joined(takes, ", "));
    }
    if (reported.empty()) lines.push_back("every provider library of providers.tbl is installed");
    return lines;
}

// provider_rows.tsv: a line per provider, its cells separated by tabs
// ("-" for none): name, role (default, fallback, fft, optional, -), label,
// thread control (none, own_int, own_int64, any), its getter and setter,
// version form (none, description, version, string, any), version symbol,
// what its xerbla_ prints.
std::string provider_rows(const Table& table) {
    std::ostringstream out;
    auto cell = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
    for (const Provider& provider : table.providers)
        out << provider.name << '\t' << kRoleNames[static_cast<int>(provider.role)] << '\t' << provider.label << '\t'
            << thread_form(provider) << '\t' << cell(provider.threads_get) << '\t' << cell(provider.threads_set)
            << '\t' << version_form(provider) << '\t' << cell(provider.version_symbol) << '\t'
            << cell(provider.xerbla) << '\n';
    return out.str();
}

// A CMake string: quoted, with its quote, backslash and $ escaped.
std::string cmake_quoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\' || c == '$') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// providers.cmake: what CMake knows of the providers.
//   WOX_PROVIDERS                 the values of WOX_PROVIDER, in table order
//   WOX_PROVIDER_CHOICES_TEXT     the same as the run time's message lists them
//   WOX_DEFAULT_PROVIDER, WOX_FALLBACK_PROVIDER, WOX_FFT_PROVIDER
//   WOX_PROVIDER_<name>_THREADS   ON for a provider that may start threads
//   WOX_PROVIDER_<name>_<group>   the path of its first library of the group
//   WOX_PROVIDER_FILES            the installed libraries the build reads
//   WOX_BACKEND_REPORT            the report's lines
std::string cmake_file(const Table& table, const std::string& libdir, const std::vector<std::string>& lines) {
    std::ostringstream out;
    out << "# Generated by backend_gen from providers.tbl and the libraries installed.\n";
    std::vector<std::string> names;
    for (const Provider* provider : table.choices()) names.push_back(provider->name);
    out << "set(WOX_PROVIDERS";
    for (const std::string& name : names) out << ' ' << name;
    out << ")\nset(WOX_PROVIDER_CHOICES_TEXT " << cmake_quoted(joined(names, " or ")) << ")\n";
    out << "set(WOX_DEFAULT_PROVIDER " << table.with_role(Role::default_provider).name << ")\n";
    out << "set(WOX_FALLBACK_PROVIDER " << table.with_role(Role::fallback).name << ")\n";
    out << "set(WOX_FFT_PROVIDER " << table.with_role(Role::fft).name << ")\n";
    for (const Provider& provider : table.providers) {
        out << "set(WOX_PROVIDER_" << provider.name << "_THREADS " << (provider.threads == Threads::none ? "OFF" : "ON")
            << ")\n";
        for (int group = 0; group < kGroupCount; ++group) {
            std::vector<const Library*> set = table.set_of(provider.name, group);
            if (!set.empty())
                out << "set(WOX_PROVIDER_" << provider.name << '_' << kGroups[group].name << ' '
                    << cmake_quoted(libdir + set.front()->file) << ")\n";
        }
    }
    std::set<std::string> files;
    for (const Library& library : table.libraries)
        if (library.serves != kServesNone && exists(libdir + library.file)) files.insert(libdir + library.file);
    out << "set(WOX_PROVIDER_FILES";
    for (const std::string& file : files) out << "\n  " << cmake_quoted(file);
    out << ")\nset(WOX_BACKEND_REPORT";
    for (const std::string& line : lines) {
        if (line.find(';') != std::string::npos) die("a report line with a semicolon: " + line);
        out << "\n  " << cmake_quoted(line);
    }
    out << ")\n";
    return out.str();
}

// The host entries' back-end names, each with its result and its entry
// table, from the committed ABI lists (<table>.abilist: one line per
// function, its slots "slots=slot:NAME@resolver,...").
std::vector<wox_test::FixtureLine> read_abi_lists(const std::vector<std::string>& paths,
                                                  std::map<std::string, std::string>& entry_table_of) {
    std::vector<wox_test::FixtureLine> lines;
    std::set<std::string> seen;
    for (const std::string& path : paths) {
        std::ifstream in(path);
        if (!in) die("cannot open " + path);
        const std::string entry_table = std::filesystem::path(path).stem().string();
        for (std::string text; std::getline(in, text);) {
            if (text.empty() || text[0] == '#') continue;
            std::string result, slots;
            std::istringstream words(text);
            for (std::string word; words >> word;) {
                if (word.rfind("result=", 0) == 0) result = word.substr(7);
                if (word.rfind("slots=", 0) == 0) slots = word.substr(6);
            }
            for (const std::string& slot : wox_test::split_cells(slots, ',')) {
                size_t colon = slot.find(':'), at = slot.rfind('@');
                if (colon == std::string::npos || at == std::string::npos || at < colon)
                    die(path + ": a slot is slot:NAME@resolver: " + slot);
                if (slot.compare(at + 1, std::string::npos, "host") != 0) continue;
                std::string name = slot.substr(colon + 1, at - colon - 1);
                entry_table_of.emplace(name, entry_table);
                if (!seen.insert(name).second) continue;
                wox_test::FixtureLine line;
                line.cells = {{"backend", name}, {"resolver", "host"}, {"result", result}};
                lines.push_back(line);
            }
        }
    }
    return lines;
}

void write_build_files(const Table& table, const std::string& libdir, const std::string& entries_path,
                       const std::string& out_dir) {
    Installed installed = read_installed(table, libdir);
    const Families& families = installed.families;
    std::vector<wox_test::FixtureLine> lines;
    std::string error;
    if (!wox_test::read_fixture(entries_path, lines, error)) die(error);
    Served counted = count_served(lines, families);

    std::ostringstream core, ilp64, served;
    const char* header =
        "/* Generated by backend_gen from entries.tsv and the provider libraries. */\n"
        "#include \"forward_macros.h\"\n\n";
    core << header;
    ilp64 << header;
    for (const std::string& name : counted.names) {
        Target target = families.find(name);
        if (target.family >= 0) {
            core << "        WOX_FORWARD_THUNK " << name << ", " << target.family << ", " << target.symbol << "\n";
            served << name << "\tcore\t" << kFamilies[target.family].name << '\t' << target.symbol << '\n';
        } else {
            served << name << "\t-\t-\t-\n";
        }
        if (Target wide = wide_form(name, counted.names, families); wide.family >= 0) {
            ilp64 << "        WOX_FORWARD_THUNK " << name << ", " << wide.family << ", " << wide.symbol << "\n";
            served << name << "\tilp64\t" << kFamilies[wide.family].name << '\t' << wide.symbol << '\n';
        }
    }
    const char* trailer = "\n        .section .note.GNU-stack,\"\",@progbits\n";
    core << trailer;
    ilp64 << trailer;

    write_complex_results(lines, counted.names, families, out_dir, served);

    std::ostringstream library_table, listing;
    library_table << "// Generated by backend_gen from providers.tbl: provider, group, family\n"
                     "// served, file below the library directory.\n";
    for (const Library& library : table.libraries) {
        const char* group = kGroups[library.group].name;
        const char* serves = library.serves == kServesNone ? "-" : kServes[library.serves];
        library_table << "{\"" << library.provider << "\", ProviderGroup::" << group
                      << ", ServedFamily::" << (library.serves == kServesNone ? "none" : serves) << ", \""
                      << library.file << "\"},\n";
        listing << library.provider << '\t' << group << '\t' << serves << '\t' << libdir << library.file << '\n';
    }

    write_if_changed(out_dir + "/core_thunks.S", core.str());
    write_if_changed(out_dir + "/ilp64_thunks.S", ilp64.str());
    write_if_changed(out_dir + "/provider_model.h", model_header(table));
    write_if_changed(out_dir + "/provider_table.inc", library_table.str());
    write_if_changed(out_dir + "/served.tsv", served.str());
    write_if_changed(out_dir + "/providers.tsv", listing.str());
    write_if_changed(out_dir + "/provider_rows.tsv", provider_rows(table));

    std::cout << "backend_gen: " << counted.names.size() << " back-end names, " << installed.read.size()
              << " provider libraries read; served per family";
    for (int family = 0; family < kFamilyCount; ++family)
        std::cout << ' ' << kFamilies[family].name << '=' << counted.counts[family];
    std::cout << "; by no provider " << counted.unserved << "; ILP64 interface " << counted.wide
              << "; own-convention complex-valued routines " << counted.complex_results << "\n";
    for (const std::string& path : installed.missing) std::cout << "backend_gen: not installed: " << path << "\n";
}

void write_configure_file(const Table& table, const std::string& libdir, const std::vector<std::string>& abi_lists,
                          const std::string& cmake_path) {
    Installed installed = read_installed(table, libdir);
    std::map<std::string, std::string> entry_table_of;
    std::vector<wox_test::FixtureLine> lines = read_abi_lists(abi_lists, entry_table_of);
    Served served = count_served(lines, installed.families);
    write_if_changed(cmake_path, cmake_file(table, libdir, report(table, libdir, served, entry_table_of)));
}

}  // namespace

int main(int argc, char** argv) {
    std::string entries_path, providers_path, libdir, out_dir, cmake_path;
    std::vector<std::string> abi_lists;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--abi-lists") {
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) abi_lists.push_back(argv[++i]);
            continue;
        }
        if (i + 1 >= argc) die("missing value of " + arg);
        if (arg == "--entries") {
            entries_path = argv[++i];
        } else if (arg == "--providers") {
            providers_path = argv[++i];
        } else if (arg == "--libdir") {
            libdir = argv[++i];
        } else if (arg == "--out") {
            out_dir = argv[++i];
        } else if (arg == "--configure") {
            cmake_path = argv[++i];
        } else {
            die("unknown argument " + arg);
        }
    }
    bool build = !entries_path.empty() && !out_dir.empty() && cmake_path.empty() && abi_lists.empty();
    bool configure = entries_path.empty() && out_dir.empty() && !cmake_path.empty() && !abi_lists.empty();
    if (providers_path.empty() || libdir.empty() || (!build && !configure))
        die("need --providers and --libdir, and either --entries and --out or --configure and --abi-lists");
    if (libdir.back() != '/') libdir += '/';

    Table table = read_table(providers_path);
    if (build)
        write_build_files(table, libdir, entries_path, out_dir);
    else
        write_configure_file(table, libdir, abi_lists, cmake_path);
    return 0;
}
