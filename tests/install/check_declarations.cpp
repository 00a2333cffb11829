// The generated declarations as the compiler reads them (gcc -aux-info of a
// file that includes the system's CBLAS, LAPACKE and LAPACK headers and every
// generated one), against the library and the entries:
//  - each function a generated header declares is defined by the library,
//    is a served routine and sits in the header of its family and width;
//  - no name is declared by a system header and a generated one;
//  - a _64 form takes no 32-bit integer (but the LAPACKE layout code, its
//    first parameter) and returns what its 32-bit form returns, widened
//    (check_result); a 32-bit form returns what its entry does;
//  - a Fortran form takes as many arguments, hidden lengths aside, as its
//    entry passes on;
//  - every served routine is declared, but for the Fortran forms of the
//    complex-valued functions and the routines whose 32-bit form no header
//    declares with the entry's arguments.
//
//   check_declarations --entries FILE --served FILE --library FILE
//                      --aux FILE --include-dir DIR
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api_routines.h"
#include "elf_symbols.h"
#include "fixture_reader.h"

namespace {

[[noreturn]] void die(const std::string& what) {
    std::cerr << "check_declarations: " << what << "\n";
    std::exit(2);
}

struct Declared {
    std::string file;    // the header's path
    std::string result;  // as the compiler prints it
    std::vector<std::string> parameters;
};

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// Lines of -aux-info: "/* FILE:LINE:NC */ extern RESULT NAME (PARAMETERS);".
std::map<std::string, std::vector<Declared>> read_aux(const std::string& path) {
    std::ifstream in(path);
    if (!in) die("cannot open " + path);
    std::map<std::string, std::vector<Declared>> declared;
    for (std::string line; std::getline(in, line);) {
        size_t comment_end = line.find(" */ ");
        if (line.rfind("/* ", 0) != 0 || comment_end == std::string::npos) continue;
        std::string place = line.substr(3, comment_end - 3);
        size_t colon = place.rfind(':');
        colon = colon == std::string::npos ? colon : place.rfind(':', colon - 1);
        std::string text = line.substr(comment_end + 4);
        if (text.rfind("extern ", 0) == 0) text = text.substr(7);
        size_t open = text.find(" (");
        if (open == std::string::npos || !text.ends_with(");")) continue;
        size_t name_start = text.find_last_of(" *", open - 1);
        name_start = name_start == std::string::npos ? 0 : name_start + 1;
        Declared declaration{place.substr(0, colon), trimmed(text.substr(0, name_start)), {}};
        std::string parameters = text.substr(open + 2, text.size() - open - 4);
        int depth = 0;
        std::string current;
        for (char c : parameters) {
            depth += c == '(';
            depth -= c == ')';
            if (c == ',' && depth == 0) {
                declaration.parameters.push_back(trimmed(current));
                current.clear();
            } else {
                current += c;
            }
        }
        if (!trimmed(current).empty() && trimmed(current) != "void") declaration.parameters.push_back(trimmed(current));
        declared[text.substr(name_start, open - name_start)].push_back(declaration);
    }
    return declared;
}

int failures = 0;
void fail(const std::string& what) {
    if (++failures <= 50) std::cout << "FAIL: " << what << "\n";
}

int explicit_arguments(const Declared& declaration) {
    int count = static_cast<int>(declaration.parameters.size());
    while (count > 0 && declaration.parameters[count - 1] == "size_t") --count;
    return count;
}

// The words of a type as the compiler prints it ("const int64_t *").
std::set<std::string> type_words(const std::string& type) {
    std::set<std::string> words;
    std::string word;
    for (char c : type + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            word += c;
        } else if (!word.empty()) {
            words.insert(word);
            word.clear();
        }
    }
    return words;
}

// A 32-bit form returns what its entry does; a _64 form nothing for a
// subroutine, int64_t for an integer, status or truth value and where its
// 32-bit form returns an integer, else what its 32-bit form returns.
void check_result(const wox_test::ApiRoutine& routine, const Declared& declaration, const Declared* base) {
    const std::string& result = declaration.result;
    bool integer_kind = routine.result == "integer" || routine.result == "status" || routine.result == "logical";
    if (routine.wide) {
        if (!base) return fail(routine.name + ": its 32-bit form " + routine.base + " is not declared");
        std::set<std::string> base_words = type_words(base->result);
        bool integer_base = base_words.count("int") || base_words.count("int32_t") || base_words.count("size_t");
        std::string want = routine.result == "none"          ? "void"
                           : integer_kind || integer_base   ? "int64_t"
                                                             : base->result;
        if (result != want) fail(routine.name + ": returns " + result + ", not " + want);
        return;
    }
    // The precision letter follows the family's prefix: s and c single.
    size_t prefix = routine.family == "cblas" ? 6 : routine.family == "lapacke" ? 8 : 0;
    char letter = routine.base.size() > prefix ? routine.base[prefix] : '?';
    bool single = letter == 's' || letter == 'c';
    bool ok = true;
    if (routine.result == "none") ok = result == "void";
    else if (integer_kind) ok = !type_words(result).count("int64_t");
    else if (routine.result == "floating") ok = result == (single ? "float" : "double");
    else if (routine.result == "float" || routine.result == "double") ok = result == routine.result;
    if (!ok) fail(routine.name + ": returns " + result + ", its entry " + routine.result);
}

void check_wide_parameters(const wox_test::ApiRoutine& routine, const Declared& declaration) {
    static const std::set<std::string> kNarrow = {"int", "int32_t", "long", "short", "unsigned", "size_t"};
    for (size_t i = 0; i < declaration.parameters.size(); ++i) {
        const std::string& parameter = declaration.parameters[i];
        if (routine.family == "lapacke" && i == 0 && parameter == "int") continue;  // the layout code
        if (wox_test::is_fortran(routine) && parameter == "size_t") continue;      // a hidden length
        for (const std::string& word : type_words(parameter))
            if (kNarrow.count(word)) fail(routine.name + ": parameter " + std::to_string(i + 1) + " is " + parameter);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
    for (const char* required : {"--entries", "--served", "--library", "--aux", "--include-dir"})
        if (!options.count(required))
            die("usage: check_declarations --entries FILE --served FILE --library FILE --aux FILE --include-dir DIR");

    std::vector<wox_test::FixtureLine> lines;
    std::set<std::string> served, exported;
    std::vector<wox_test::ApiRoutine> routines;
    std::string error;
    if (!wox_test::read_fixture(options["--entries"], lines, error) ||
        !wox_test::read_served(options["--served"], served, error) ||
        !wox_test::api_routines(lines, served, routines, error) ||
        !wox_test::read_defined_functions(options["--library"], exported, error))
        die(error);
    std::map<std::string, std::vector<Declared>> declared = read_aux(options["--aux"]);
    const std::string ours = options["--include-dir"] + "/";
    auto is_ours = [&](const Declared& d) { return d.file.rfind(ours, 0) == 0; };

    std::map<std::string, const wox_test::ApiRoutine*> by_name;
    for (const wox_test::ApiRoutine& routine : routines) by_name[routine.name] = &routine;

    size_t generated = 0;
    for (const auto& [name, declarations] : declared) {
        size_t in_ours = 0;
        for (const Declared& declaration : declarations) in_ours += is_ours(declaration);
        if (in_ours == 0) continue;
        generated += 1;
        if (in_ours != declarations.size()) fail(name + ": declared by a system header and a generated one");
        if (!exported.count(name)) fail(name + ": the library does not define it");
        auto routine = by_name.find(name);
        if (routine == by_name.end()) {
            fail(name + ": declared, not a served routine");
            continue;
        }
        const Declared& declaration = declarations.front();
        std::string header = declaration.file.substr(declaration.file.rfind('/') + 1);
        if (header != wox_test::header_of(*routine->second))
            fail(name + ": in " + header + ", not " + wox_test::header_of(*routine->second));
        auto base = declared.find(routine->second->base);
        check_result(*routine->second, declaration, base == declared.end() ? nullptr : &base->second.front());
        if (routine->second->wide) check_wide_parameters(*routine->second, declaration);
        if (wox_test::is_fortran(*routine->second) && explicit_arguments(declaration) != routine->second->words)
            fail(name + ": takes " + std::to_string(explicit_arguments(declaration)) + " arguments, its entry " +
                 std::to_string(routine->second->words));
    }

    size_t left_out = 0;
    for (const wox_test::ApiRoutine& routine : routines) {
        if (declared.count(routine.name)) continue;
        ++left_out;
        if (wox_test::is_fortran(routine) && routine.result == "complex") continue;
        auto base = declared.find(routine.base);
        if (base == declared.end()) continue;
        if (wox_test::is_fortran(routine) && explicit_arguments(base->second.front()) != routine.words) continue;
        fail(routine.name + ": served, its 32-bit form declared, itself not declared");
    }
    if (generated == 0) fail("the generated headers declare nothing");
    std::cout << generated << " generated declarations checked; " << left_out << " served routines left out\n";
    if (failures) {
        std::cout << failures << " check(s) failed\n";
        return 1;
    }
    std::cout << "PASS\n";
    return 0;
}
