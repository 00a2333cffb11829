// wox_gen: turns the entry tables into assembly stubs, the export list, the
// test fixture and the ABI lists. The table grammar is described in
// entries/README.md.
//
//   wox_gen --source DIR --out DIR --tables ITEM...
//
// An ITEM is a family rule file (family.tbl), read before the tables of its
// directory, or TABLE=STUBS: a table and the name of the assembly file of
// its stubs under the --out directory, which the build names. The generator
// also writes libwox_rt.map (the version script), exports.txt, entries.tsv
// and abilist/<directory>/<family>.abilist for each table directory. It
// succeeds, or stops with status 1 and one line "wox_gen: <cause>".
#include <exception>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <set>

#include "table_reader.h"
#include "text.h"
#include "writers.h"

namespace fs = std::filesystem;
using namespace wox_gen;

namespace {

struct Arguments {
    fs::path source, out;
    std::vector<fs::path> families;
    std::vector<std::pair<fs::path, fs::path>> tables;  // table, its stub file
};

Arguments parse_arguments(int argc, char** argv) {
    Arguments arguments;
    bool reading_tables = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--source" || arg == "--out") {
            if (i + 1 == argc) die("arguments", arg + " needs a directory");
            (arg == "--source" ? arguments.source : arguments.out) = argv[++i];
            reading_tables = false;
        } else if (arg == "--tables") reading_tables = true;
        else if (arg.starts_with("--")) die("arguments", "unknown option " + arg + " (--source, --out, --tables)");
        else if (!reading_tables) die("arguments", "unexpected " + arg);
        else if (size_t eq = arg.rfind('='); eq != std::string::npos)
            arguments.tables.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
        else if (fs::path(arg).filename() == "family.tbl") arguments.families.push_back(arg);
        else die("arguments", "a table without the name of its stub file: " + arg + " (TABLE=STUBS)");
    }
    if (arguments.source.empty() || arguments.out.empty())
        die("arguments", "--source DIR --out DIR --tables ITEM... required");
    // Without a table there is nothing to build: a family rule file only
    // governs the tables given with it.
    if (arguments.tables.empty()) die("arguments", "no table given (TABLE=STUBS)");
    for (const auto& [table, stubs] : arguments.tables) {
        if (table.filename() == "family.tbl")
            die("arguments", "a family rule file has no stub file: " + table.string());
        if (stubs.empty() || stubs.filename() != stubs)
            die("arguments", "a stub file name without a directory: " + table.string());
    }
    return arguments;
}

// Every exported name once, each a name an assembler and linker take.
std::map<std::string, std::string> check_names(const std::vector<Function>& functions) {
    std::map<std::string, std::string> owner;
    for (const Function& function : functions) {
        std::string where = function.table + ":" + std::to_string(function.line);
        for (const std::string& name : function.names) {
            if (!is_identifier(name)) die(where, "bad name " + name);
            if (!owner.emplace(name, where).second) die(where, "name " + name + " already defined at " + owner[name]);
        }
        if (!function.slots.empty() && !is_identifier(function.backend))
            die(where, "bad back-end name " + function.backend);
    }
    return owner;
}

// The ABI list of each table directory, at the place of the committed one.
// Lists of directories that no longer have tables go, so that the build's
// set of lists is exactly the tables' set (none where the tables build no
// function).
void write_abi_lists(const fs::path& out, const std::vector<Function>& functions, const std::vector<Slot>& slots) {
    fs::create_directories(out / "abilist");
    std::map<std::string, std::vector<const Function*>> by_directory;
    for (const Function& function : functions) by_directory[function.directory].push_back(&function);
    std::set<fs::path> written;
    for (const auto& [directory, members] : by_directory) {
        fs::path list = out / "abilist" / directory / (members.front()->family + ".abilist");
        fs::create_directories(list.parent_path());
        write_file(list, abi_list_text(members.front()->family, members, slots));
        written.insert(list);
    }
    std::vector<fs::path> stale;
    for (const auto& entry : fs::recursive_directory_iterator(out / "abilist"))
        if (entry.is_regular_file() && !written.count(entry.path())) stale.push_back(entry.path());
    for (const fs::path& path : stale) fs::remove(path);
}

int generate(int argc, char** argv) {
    Arguments arguments = parse_arguments(argc, argv);
    fs::create_directories(arguments.out);

    // Family rule files first: each governs the tables of its directory.
    std::map<fs::path, Family> families;
    std::vector<Slot> slots;
    for (const fs::path& family : arguments.families)
        families[family.parent_path()] = TableReader(family.string(), nullptr, slots).read_family();

    std::vector<Function> all;
    for (const auto& [table, stubs] : arguments.tables) {
        auto family = families.find(table.parent_path());
        TableReader reader(table.string(), family == families.end() ? nullptr : &family->second, slots);
        std::vector<Function> functions = reader.read_table();
        std::string family_name = table.parent_path().filename().string();
        std::string directory = fs::relative(table.parent_path(), arguments.source).string();
        for (Function& function : functions) {
            function.family = family_name;
            function.directory = directory;
        }
        write_file(arguments.out / stubs, stub_text(functions, slots));
        all.insert(all.end(), std::make_move_iterator(functions.begin()), std::make_move_iterator(functions.end()));
    }

    std::vector<std::string> names;
    for (const auto& [name, where] : check_names(all)) names.push_back(name);
    write_file(arguments.out / "libwox_rt.map", version_script(names));
    write_file(arguments.out / "exports.txt", export_list(names));
    write_file(arguments.out / "entries.tsv", fixture_text(all, slots));
    write_abi_lists(arguments.out, all, slots);
    return 0;
}

}  // namespace

// Failures of the file system and of the standard library (a directory that
// cannot be made, memory) stop it as its own refusals do.
int main(int argc, char** argv) {
    try {
        return generate(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "wox_gen: " << error.what() << "\n";
        return 1;
    }
}
