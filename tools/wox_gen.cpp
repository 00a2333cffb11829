// wox_gen: turns the entry tables into assembly stubs, the export list and
// the test fixtures.
//
// Table files (*.tbl) are line oriented:
//   # comment
//   @template host|fortran|call   kind of stub for the rows that follow
//                                 (call: the argument words are always
//                                 copied into a new area and the routine
//                                 called, never jumped to)
//   @fail exit|silent             failure rule
//   @resolver host|sycl:N|cdft|cdft_core
//                                 resolver of the slow path, for every
//                                 template
//   @form NAME BACKEND = NAME1 NAME2 ... [resolver=R] [fail=F]
//                                 a name form: back-end name pattern and the
//                                 exported name patterns ({=} the routine as
//                                 written, {x} lower-case routine, {X} upper
//                                 case, {col}/{COL} the row's column col, or
//                                 the routine when that cell is "-"; BACKEND
//                                 "=" means the entry's first name); a later
//                                 @form of the same NAME replaces it,
//                                 @noforms drops them all
//   @columns a | b | c            the meaning of the row cells
//   | cell | cell | cell |        one row
// Row columns read by the generator: names, backend (explicit name lists),
// routines (expanded through the forms), forms (which forms a row has;
// default all), n and words (explicit argument words), chars (CHARACTER
// arguments, one hidden length each), k (the number of hidden lengths, where
// the CHARACTER arguments are not named), batch (yes: a batch zero first),
// widen (argument words that a fortran row passes on sign-extended from their
// low 32 bits: the caller's own hidden lengths), result. Other columns document the row and are kept for review only.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Form {
    std::string name;
    std::string backend;
    std::vector<std::string> names;
    std::string resolver;  // empty: the table's
    std::string fail;      // empty: the table's
};

struct Entry {
    std::vector<std::string> names;  // first is the function, the rest aliases
    std::string backend;
    std::string template_kind;  // host | fortran
    std::string resolver;       // host | sycl:N | cdft | cdft_core
    std::string fail;           // exit | silent
    int words = -1;             // explicit argument words (fortran)
    std::vector<int> appended;  // batch zero, hidden lengths
    std::vector<int> widened;   // argument words sign-extended from 32 bits
    std::string result;
    std::string table;
    int line = 0;
};

[[noreturn]] void die(const std::string& where, const std::string& what) {
    std::cerr << "wox_gen: " << where << ": " << what << "\n";
    std::exit(1);
}

std::string trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) parts.push_back(trim(part));
    return parts;
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream stream(text);
    std::string word;
    while (stream >> word) out.push_back(word);
    return out;
}

// A comma- or blank-separated list; "-" or empty is no element.
std::vector<std::string> list_of(const std::string& text) {
    std::string spaced = text;
    std::replace(spaced.begin(), spaced.end(), ',', ' ');
    std::vector<std::string> out;
    for (auto& word : words_of(spaced))
        if (word != "-") out.push_back(word);
    return out;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool is_identifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Fill a pattern from the routine and the row's cells.
std::string expand(const std::string& pattern, const std::string& routine,
                   const std::map<std::string, std::string>& cells, const std::string& where) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '{') {
            out += pattern[i];
            continue;
        }
        size_t close = pattern.find('}', i);
        if (close == std::string::npos) die(where, "unclosed { in " + pattern);
        std::string key = pattern.substr(i + 1, close - i - 1);
        i = close;
        if (key == "=") {
            out += routine;
        } else if (key == "x") {
            out += lower(routine);
        } else if (key == "X") {
            out += upper(routine);
        } else {
            auto cell = cells.find(lower(key));
            std::string value = (cell == cells.end() || cell->second.empty() || cell->second == "-")
                                    ? routine
                                    : cell->second;
            out += (key == lower(key)) ? lower(value) : upper(value);
        }
    }
    return out;
}

int parse_int(const std::string& text, const std::string& where) {
    std::string digits = trim(text);
    size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(digits, &used);
    } catch (...) {
        die(where, "not a number: " + text);
    }
    return value;
}

struct TableReader {
    std::string path;
    std::string template_kind = "host";
    std::string fail = "exit";
    std::string resolver = "host";
    std::vector<Form> forms;
    std::vector<std::string> columns;
    std::vector<Entry> entries;

    static std::string check_resolver(const std::string& value, const std::string& where) {
        bool sycl = value.rfind("sycl:", 0) == 0 && value.size() == 6 && value[5] >= '0' && value[5] <= '8';
        if (value != "host" && value != "cdft" && value != "cdft_core" && !sycl)
            die(where, "unknown resolver " + value);
        return value;
    }

    static std::string check_fail(const std::string& value, const std::string& where) {
        if (value != "exit" && value != "silent") die(where, "unknown failure rule " + value);
        return value;
    }

    void directive(const std::string& line, const std::string& where) {
        std::vector<std::string> parts = words_of(line);
        const std::string& key = parts[0];
        if (key == "@template") {
            template_kind = parts.at(1);
            if (template_kind != "host" && template_kind != "fortran" && template_kind != "call")
                die(where, "unknown template");
        } else if (key == "@fail") {
            fail = check_fail(parts.at(1), where);
        } else if (key == "@resolver") {
            resolver = check_resolver(parts.at(1), where);
        } else if (key == "@form") {
            if (parts.size() < 5 || parts[3] != "=") die(where, "@form NAME BACKEND = NAMES...");
            Form form{parts[1], parts[2], {}, {}, {}};
            for (auto it = parts.begin() + 4; it != parts.end(); ++it) {
                if (it->rfind("resolver=", 0) == 0) form.resolver = check_resolver(it->substr(9), where);
                else if (it->rfind("fail=", 0) == 0) form.fail = check_fail(it->substr(5), where);
                else form.names.push_back(*it);
            }
            if (form.names.empty()) die(where, "a form needs names");
            forms.erase(std::remove_if(forms.begin(), forms.end(),
                                       [&](const Form& f) { return f.name == form.name; }),
                        forms.end());
            forms.push_back(form);
        } else if (key == "@noforms") {
            forms.clear();
        } else if (key == "@columns") {
            columns.clear();
            for (auto& column : split(line.substr(key.size()), '|'))
                if (!column.empty()) columns.push_back(lower(column));
        } else {
            die(where, "unknown directive " + key);
        }
    }

    Entry base_entry(const std::map<std::string, std::string>& cells, const std::string& where,
                     int line) {
        Entry entry;
        entry.template_kind = template_kind;
        entry.resolver = resolver;
        entry.fail = fail;
        entry.table = path;
        entry.line = line;
        auto get = [&](const char* name) {
            auto it = cells.find(name);
            return it == cells.end() ? std::string() : it->second;
        };
        entry.result = get("result");
        if (template_kind == "fortran" || template_kind == "call") {
            std::string n = get("n");
            std::string words = get("words");
            if (n.empty() && words.empty()) die(where, "a fortran row needs n");
            entry.words = parse_int(words.empty() ? n : words, where);
            std::string batch = lower(get("batch"));
            if (batch == "yes") entry.appended.push_back(0);
            else if (!batch.empty() && batch != "-" && batch != "no") die(where, "batch is yes or -");
            size_t named = list_of(get("chars")).size();
            for (size_t i = 0; i < named; ++i) entry.appended.push_back(1);
            // k counts the hidden lengths where the CHARACTER arguments are
            // not named; with chars as well, the two must agree.
            std::string k = get("k");
            if (!k.empty() && k != "-") {
                int count = parse_int(k, where);
                if (count < 0 || (named && named != static_cast<size_t>(count)))
                    die(where, "k must be a count that agrees with chars");
                if (!named) entry.appended.insert(entry.appended.end(), count, 1);
            }
            for (const std::string& position : list_of(get("widen"))) {
                int value = parse_int(position, where);
                if (value < 1 || value > entry.words) die(where, "widen names argument words of the row");
                entry.widened.push_back(value);
            }
            if (!entry.widened.empty() && (template_kind != "fortran" || !entry.appended.empty()))
                die(where, "widen is for fortran rows that append nothing");
        }
        return entry;
    }

    void row(const std::string& line, const std::string& where, int number) {
        std::string body = trim(line);
        if (body.front() == '|') body.erase(0, 1);
        if (!body.empty() && body.back() == '|') body.pop_back();
        std::vector<std::string> cells_list = split(body, '|');
        if (columns.empty()) die(where, "row before @columns");
        if (cells_list.size() != columns.size())
            die(where, "expected " + std::to_string(columns.size()) + " cells, found " +
                           std::to_string(cells_list.size()));
        std::map<std::string, std::string> cells;
        for (size_t i = 0; i < columns.size(); ++i) cells[columns[i]] = cells_list[i];

        if (cells.count("names")) {
            Entry entry = base_entry(cells, where, number);
            entry.names = list_of(cells["names"]);
            entry.backend = cells.count("backend") ? cells["backend"] : entry.names.at(0);
            if (entry.backend == "=") entry.backend = entry.names.at(0);
            entries.push_back(entry);
            return;
        }
        if (!cells.count("routines")) die(where, "a row needs names or routines");
        if (forms.empty()) die(where, "routines given but no @form");
        std::vector<std::string> wanted;
        if (cells.count("forms")) wanted = list_of(cells["forms"]);
        bool all = wanted.empty() || (wanted.size() == 1 && wanted[0] == "all");
        for (const std::string& name : wanted) {
            if (name == "all") continue;
            if (std::none_of(forms.begin(), forms.end(), [&](const Form& f) { return f.name == name; }))
                die(where, "unknown form " + name);
        }
        for (const std::string& routine : list_of(cells["routines"])) {
            for (const Form& form : forms) {
                if (!all && std::find(wanted.begin(), wanted.end(), form.name) == wanted.end()) continue;
                Entry entry = base_entry(cells, where, number);
                if (!form.resolver.empty()) entry.resolver = form.resolver;
                if (!form.fail.empty()) entry.fail = form.fail;
                for (const std::string& pattern : form.names)
                    entry.names.push_back(expand(pattern, routine, cells, where));
                entry.backend = form.backend == "=" ? entry.names.at(0)
                                                    : expand(form.backend, routine, cells, where);
                entries.push_back(entry);
            }
        }
    }

    void read() {
        std::ifstream in(path);
        if (!in) die(path, "cannot open");
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            std::string where = path + ":" + std::to_string(number);
            size_t hash = line.find('#');
            if (hash != std::string::npos) line.erase(hash);
            line = trim(line);
            if (line.empty()) continue;
            if (line[0] == '@') directive(line, where);
            else row(line, where, number);
        }
    }
};

std::string fill_routine(const std::string& resolver) {
    if (resolver == "host") return "wox_stub_fill_host";
    if (resolver == "cdft") return "wox_stub_fill_cdft";
    if (resolver == "cdft_core") return "wox_stub_fill_cdft_core";
    return "wox_stub_fill_sycl_" + resolver.substr(5);
}

// The stand-in library that exports a back-end name for the tests.
std::string recorder_group(const std::string& resolver) {
    if (resolver == "host") return "core";
    if (resolver == "cdft" || resolver == "cdft_core") return "cdft";
    return "sycl_" + resolver.substr(5);
}

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
    return out;
}

void write_file(const fs::path& path, const std::string& text) {
    // Leave an unchanged file alone so that the build does not redo work.
    std::ifstream old(path, std::ios::binary);
    if (old) {
        std::stringstream current;
        current << old.rdbuf();
        if (current.str() == text) return;
    }
    std::ofstream out(path, std::ios::binary);
    if (!out) die(path.string(), "cannot write");
    out << text;
}

std::string stub_file_name(const fs::path& source, const fs::path& table) {
    std::string rel = fs::relative(table, source).replace_extension("").generic_string();
    std::replace(rel.begin(), rel.end(), '/', '_');
    return "stubs_" + rel + ".S";
}

std::string stub_text(const std::vector<Entry>& entries) {
    std::ostringstream out;
    out << "/* Generated by wox_gen from the entry tables; do not edit. */\n"
        << "#include \"wox_stub_macros.h\"\n\n";
    for (const Entry& entry : entries) {
        const std::string& fn = entry.names[0];
        std::string slot = "wox_slot__" + fn;
        std::string name = "wox_name__" + fn;
        out << "        WOX_SLOT " << slot << "\n"
            << "        WOX_BACKEND_NAME " << name << ", " << entry.backend << "\n";
        if (entry.template_kind == "host") {
            out << "        WOX_HOST_STUB " << fn << ", " << slot << ", " << name << ", "
                << fill_routine(entry.resolver) << ", " << entry.fail << "\n";
        } else if (!entry.widened.empty()) {
            out << "        WOX_WIDENING_STUB " << fn << ", " << slot << ", " << name << ", "
                << fill_routine(entry.resolver) << ", " << entry.fail << ", " << entry.words;
            for (int position : entry.widened) out << ", " << position;
            out << "\n";
        } else {
            out << "        " << (entry.template_kind == "call" ? "WOX_CALL_STUB " : "WOX_FORTRAN_STUB ") << fn << ", " << slot << ", " << name << ", "
                << fill_routine(entry.resolver) << ", " << entry.words << ", " << entry.fail;
            for (int value : entry.appended) out << ", " << value;
            out << "\n";
        }
        for (size_t i = 1; i < entry.names.size(); ++i)
            out << "        WOX_ALIAS " << fn << ", " << entry.names[i] << "\n";
        out << "\n";
    }
    out << "        .section .note.GNU-stack,\"\",@progbits\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    fs::path source, out_dir;
    std::vector<fs::path> export_lists, tables;
    std::vector<fs::path>* current = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--source" && i + 1 < argc) source = argv[++i], current = nullptr;
        else if (arg == "--out" && i + 1 < argc) out_dir = argv[++i], current = nullptr;
        else if (arg == "--exports") current = &export_lists;
        else if (arg == "--tables") current = &tables;
        else if (current) current->push_back(arg);
        else die("arguments", "unexpected " + arg);
    }
    if (source.empty() || out_dir.empty()) die("arguments", "--source DIR --out DIR required");
    fs::create_directories(out_dir);

    std::vector<Entry> all;
    for (const fs::path& table : tables) {
        TableReader reader;
        reader.path = table.string();
        reader.read();
        write_file(out_dir / stub_file_name(source, table), stub_text(reader.entries));
        all.insert(all.end(), reader.entries.begin(), reader.entries.end());
    }

    // Every exported name once; every entry distinct.
    std::map<std::string, std::string> owner;
    std::set<std::string> exported;
    for (const Entry& entry : all) {
        for (const std::string& name : entry.names) {
            std::string where = entry.table + ":" + std::to_string(entry.line);
            if (!is_identifier(name)) die(where, "bad name " + name);
            if (!owner.emplace(name, where).second)
                die(where, "name " + name + " already defined at " + owner[name]);
            exported.insert(name);
        }
        if (!is_identifier(entry.backend)) die(entry.table, "bad back-end name " + entry.backend);
    }
    for (const fs::path& list : export_lists) {
        std::ifstream in(list);
        if (!in) die(list.string(), "cannot open");
        std::string line;
        while (std::getline(in, line)) {
            size_t hash = line.find('#');
            if (hash != std::string::npos) line.erase(hash);
            line = trim(line);
            if (line.empty()) continue;
            if (!is_identifier(line)) die(list.string(), "bad name " + line);
            if (!exported.insert(line).second) die(list.string(), "name listed twice: " + line);
        }
    }

    std::ostringstream map, names;
    map << "/* Generated by wox_gen; the library exports exactly these names. */\n{\n  global:\n";
    for (const std::string& name : exported) {
        map << "    " << name << ";\n";
        names << name << "\n";
    }
    map << "  local:\n    *;\n};\n";
    write_file(out_dir / "libwox_rt.map", map.str());
    write_file(out_dir / "exports.txt", names.str());

    // Fixture: one line per entry function.
    std::ostringstream tsv;
    tsv << "# function\taliases\tbackend\tresolver\ttemplate\twords\tappended\tfail\tresult\twidened\n";
    for (const Entry& entry : all) {
        std::vector<std::string> aliases(entry.names.begin() + 1, entry.names.end());
        std::vector<std::string> appended;
        for (int value : entry.appended) appended.push_back(std::to_string(value));
        tsv << entry.names[0] << '\t' << (aliases.empty() ? "-" : join(aliases, ",")) << '\t'
            << entry.backend << '\t' << entry.resolver << '\t' << entry.template_kind << '\t'
            << entry.words << '\t' << (appended.empty() ? "-" : join(appended, ",")) << '\t'
            << entry.fail << '\t' << (entry.result.empty() ? "-" : entry.result) << '\t';
        std::vector<std::string> widened;
        for (int position : entry.widened) widened.push_back(std::to_string(position));
        tsv << (widened.empty() ? "-" : join(widened, ",")) << '\n';
    }
    write_file(out_dir / "entries.tsv", tsv.str());

    // Recording back-end thunks: every back-end name, grouped by the
    // stand-in library that must export it.
    std::map<std::string, std::set<std::string>> groups;
    for (const Entry& entry : all) groups[recorder_group(entry.resolver)].insert(entry.backend);
    std::ostringstream rec;
    rec << "/* Generated by wox_gen: recording thunks for every back-end name. */\n"
        << "#include \"recorder_macros.h\"\n";
    for (const auto& [group, backends] : groups) {
        rec << "\n#if defined(WOX_RECORDER_GROUP_" << group << ")\n";
        for (const std::string& backend : backends) rec << "        WOX_RECORDING_THUNK " << backend << "\n";
        rec << "#endif\n";
    }
    rec << "\n        .section .note.GNU-stack,\"\",@progbits\n";
    write_file(out_dir / "recorder_names.S", rec.str());
    return 0;
}
