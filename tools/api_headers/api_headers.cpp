// api_headers: writes the installed declarations of the BLAS, CBLAS, LAPACK
// and LAPACKE routines the open back end serves that the system's headers
// (cblas.h, lapacke.h with the lapack.h it includes, lapacke_utils.h) do not
// declare: the extensions of the providers and every _64 form.
//
//   api_headers --entries <entries.tsv> --served <served.tsv>
//               --system <the system headers, preprocessed>
//               --table <extras.tbl> --templates <dir> --out <dir>
//               --header <name>...
//
// The routines and their C names are those of api_routines.h; each C name
// goes to the header of its family and width, one of those named by
// --header; each is written, declarations or none, from
// the template <name>.in of the templates directory, whose line
// @WOX_DECLARATIONS@ the declarations replace.
//
// The prototype of a 32-bit name the system headers lack comes from the
// table; a _64 form's comes from its 32-bit form's prototype (the system's,
// else the table's), widened: CBLAS_INT, lapack_int, lapack_logical and int
// become int64_t (but the LAPACKE layout code, int matrix_layout), an
// integer, status or truth-value result int64_t, the result of a subroutine
// void, and a callback type that returns lapack_logical a twin
// WOX_<type>_64 that returns int64_t. Left
// out, and counted on the standard output: the Fortran forms of the
// complex-valued functions (their calling convention follows the interface
// layer), names without a prototype, and Fortran forms whose prototype
// takes another number of arguments than the entry passes on.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api_routines.h"
#include "fixture_reader.h"

namespace {

[[noreturn]] void die(const std::string& what) {
    std::cerr << "api_headers: " << what << "\n";
    std::exit(1);
}

using Tokens = std::vector<std::string>;

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool is_word(const std::string& token) { return !token.empty() && (is_word_char(token[0]) || token == "..."); }

// The tokens of preprocessed C text; lines of the preprocessor (#pragma)
// are skipped, string and character literals are one token each.
Tokens tokenize(const std::string& text) {
    Tokens tokens;
    size_t i = 0;
    bool line_start = true;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n') {
            line_start = true, ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (line_start && c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (is_word_char(c)) {
            size_t start = i;
            while (i < text.size() && is_word_char(text[i])) ++i;
            tokens.push_back(text.substr(start, i - start));
            line_start = false;
        } else if (c == '"' || c == '\'') {
            size_t start = i++;
            while (i < text.size() && text[i] != c) i += text[i] == '\\' ? 2 : 1;
            tokens.push_back(text.substr(start, ++i - start));
            line_start = false;
        } else if (text.compare(i, 3, "...") == 0) {
            tokens.push_back("..."), i += 3, line_start = false;
        } else {
            tokens.push_back(std::string(1, c)), ++i, line_start = false;
        }
    }
    return tokens;
}

// A function declaration, or a typedef of a pointer to a function (name the
// type's name): the result's tokens, the name, each parameter's tokens.
struct Declaration {
    Tokens result;
    std::string name;
    std::vector<Tokens> parameters;
};

// The tokens from `open` (a "(") to its matching ")", split at the commas
// between them; `end` is left after the ")". False when unbalanced.
bool read_parameters(const Tokens& tokens, size_t open, std::vector<Tokens>& parameters, size_t& end) {
    int depth = 0;
    parameters.assign(1, {});
    for (size_t i = open; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (token == "(" && depth++ == 0) continue;
        if (token == ")" && --depth == 0) {
            end = i + 1;
            if (parameters.size() == 1 && (parameters[0].empty() || parameters[0] == Tokens{"void"}))
                parameters.clear();
            return true;
        }
        if (token == "," && depth == 1) parameters.emplace_back();
        else parameters.back().push_back(token);
    }
    return false;
}

// One top-level statement: a function declaration, or a typedef of a
// function pointer ("typedef R (*NAME)(...)"). Anything else is no use here.
bool parse_statement(const Tokens& statement, Declaration& declaration, bool& is_typedef) {
    size_t start = 0;
    while (start < statement.size() && (statement[start] == "extern" || statement[start] == "__extension__")) ++start;
    is_typedef = start < statement.size() && statement[start] == "typedef";
    if (is_typedef) {
        // typedef R ( * NAME ) ( PARAMETERS )
        size_t open = start + 1;
        while (open < statement.size() && statement[open] != "(") ++open;
        if (open + 4 >= statement.size() || statement[open + 1] != "*" || !is_word(statement[open + 2]) ||
            statement[open + 3] != ")" || statement[open + 4] != "(")
            return false;
        declaration.result.assign(statement.begin() + start + 1, statement.begin() + open);
        declaration.name = statement[open + 2];
        size_t end = 0;
        return read_parameters(statement, open + 4, declaration.parameters, end);
    }
    size_t open = start;
    while (open < statement.size() && statement[open] != "(") ++open;
    if (open == start || open >= statement.size() || !is_word(statement[open - 1])) return false;
    declaration.result.assign(statement.begin() + start, statement.begin() + open - 1);
    declaration.name = statement[open - 1];
    if (declaration.result.empty()) return false;
    size_t end = 0;
    return read_parameters(statement, open, declaration.parameters, end);
}

struct Prototypes {
    std::map<std::string, Declaration> functions;
    std::map<std::string, Declaration> callback_types;  // typedefs of function pointers
};

// Adds the declarations of preprocessed C text. A statement ends at a ";"
// outside braces, or at the "}" closing a function's body.
void read_declarations(const std::string& text, Prototypes& into) {
    Tokens tokens = tokenize(text);
    Tokens statement;
    int braces = 0;
    std::vector<bool> body;  // per open brace: a function's body
    for (const std::string& token : tokens) {
        if (token == "{") {
            body.push_back(!statement.empty() && statement.back() == ")");
            ++braces;
            statement.push_back(token);
            continue;
        }
        if (token == "}") {
            --braces;
            bool function_body = !body.empty() && body.back();
            if (!body.empty()) body.pop_back();
            statement.push_back(token);
            if (braces == 0 && function_body) statement.clear();
            continue;
        }
        if (token == ";" && braces == 0) {
            bool has_braces = false;
            for (const std::string& t : statement) has_braces |= t == "{";
            Declaration declaration;
            bool is_typedef = false;
            if (!has_braces && parse_statement(statement, declaration, is_typedef)) {
                auto& table = is_typedef ? into.callback_types : into.functions;
                table.emplace(declaration.name, std::move(declaration));
            }
            statement.clear();
            continue;
        }
        statement.push_back(token);
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) die("cannot open " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The table's prototypes, one per precision letter of each line.
void read_table(const std::string& path, Prototypes& into) {
    struct Letter {
        char letter;
        const char *element, *real, *scalar;
    };
    static const Letter kLetters[] = {{'s', "float", "float", "const float"},
                                      {'d', "double", "double", "const double"},
                                      {'c', "void", "float", "const void*"},
                                      {'z', "void", "double", "const void*"}};
    std::istringstream lines(read_file(path));
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        size_t colon = line.find(": ");
        if (colon == std::string::npos) die(path + ":" + std::to_string(number) + ": no \"PRECISIONS: \"");
        std::string precisions = line.substr(0, colon), prototype = line.substr(colon + 2);
        std::vector<std::string> texts;
        if (precisions == "-") {
            texts.push_back(prototype);
        } else {
            for (const std::string& letter : wox_test::split_cells(precisions, ',')) {
                const Letter* known = nullptr;
                for (const Letter& l : kLetters) known = letter.size() == 1 && l.letter == letter[0] ? &l : known;
                if (!known) die(path + ":" + std::to_string(number) + ": no precision \"" + letter + "\"");
                std::string text = prototype;
                replace_all(text, "$E", known->element);
                replace_all(text, "$R", known->real);
                replace_all(text, "$S", known->scalar);
                replace_all(text, "?", letter);
                texts.push_back(text);
            }
        }
        for (const std::string& text : texts) {
            size_t before = into.functions.size();
            read_declarations(text, into);
            if (into.functions.size() != before + 1)
                die(path + ":" + std::to_string(number) + ": not one new prototype: " + text);
        }
    }
}

// ---------------------------------------------------------------- routines

using Routine = wox_test::ApiRoutine;
using wox_test::header_of;
using wox_test::is_fortran;

std::vector<Routine> read_routines(const std::string& entries, const std::string& served_path) {
    std::vector<wox_test::FixtureLine> lines;
    std::set<std::string> served;
    std::vector<Routine> routines;
    std::string error;
    if (!wox_test::read_fixture(entries, lines, error) || !wox_test::read_served(served_path, served, error) ||
        !wox_test::api_routines(lines, served, routines, error))
        die(error);
    return routines;
}

// ---------------------------------------------------------------- widening

bool is_narrow_integer(const std::string& token) {
    return token == "CBLAS_INT" || token == "lapack_int" || token == "lapack_logical" || token == "int";
}

bool has_narrow_integer(const Declaration& declaration) {
    for (const std::string& token : declaration.result)
        if (is_narrow_integer(token)) return true;
    for (const Tokens& parameter : declaration.parameters)
        for (const std::string& token : parameter)
            if (is_narrow_integer(token)) return true;
    return false;
}

std::string wide_callback_name(const std::string& name) { return "WOX_" + name + "_64"; }

// Integer types a _64 form must not keep: a 32-bit one is not widened by the
// rules, and no rule says what a wider one means.
const std::set<std::string> kUnwidenable = {"int32_t", "long", "short", "unsigned", "signed", "CBLAS_INDEX",
                                            "size_t", "uint32_t"};

void check_widened(const Declaration& declaration, const std::string& what) {
    auto refuse = [&](const std::string& token) {
        if (kUnwidenable.count(token)) die(what + ": no rule widens \"" + token + "\"");
    };
    for (const std::string& token : declaration.result) refuse(token);
    for (const Tokens& parameter : declaration.parameters)
        if (parameter != Tokens{"size_t"})  // a hidden length
            for (const std::string& token : parameter) refuse(token);
}

Tokens widen_tokens(const Tokens& tokens, const Prototypes& prototypes, std::set<std::string>& callbacks) {
    Tokens wide;
    for (const std::string& token : tokens) {
        auto callback = prototypes.callback_types.find(token);
        if (is_narrow_integer(token)) {
            wide.push_back("int64_t");
        } else if (callback != prototypes.callback_types.end() && has_narrow_integer(callback->second)) {
            callbacks.insert(token);
            wide.push_back(wide_callback_name(token));
        } else {
            wide.push_back(token);
        }
    }
    return wide;
}

Declaration widen(const Declaration& narrow, const Routine& routine, const Prototypes& prototypes,
                  std::set<std::string>& callbacks) {
    Declaration wide;
    wide.name = routine.name;
    // A subroutine returns nothing, whatever its 32-bit prototype says (the
    // system's ?ggsvd_ and ?ggsvp_ return lapack_int).
    bool integer_result = routine.result == "integer" || routine.result == "status" || routine.result == "logical";
    wide.result = routine.result == "none" ? Tokens{"void"}
                  : integer_result         ? Tokens{"int64_t"}
                                           : widen_tokens(narrow.result, prototypes, callbacks);
    for (const Tokens& parameter : narrow.parameters) {
        bool layout = !parameter.empty() && parameter.back() == "matrix_layout";
        wide.parameters.push_back(layout ? parameter : widen_tokens(parameter, prototypes, callbacks));
    }
    check_widened(wide, routine.name);
    return wide;
}

// The arguments a program passes: the parameters but the hidden lengths
// (trailing unnamed size_t) the system's LAPACK prototypes end with.
int explicit_parameters(const Declaration& declaration) {
    int count = static_cast<int>(declaration.parameters.size());
    while (count > 0 && declaration.parameters[count - 1] == Tokens{"size_t"}) --count;
    return count;
}

// ---------------------------------------------------------------- output

std::string joined(const Tokens& tokens) {
    std::string text;
    for (const std::string& token : tokens) {
        if (!text.empty()) {
            std::string previous(1, text.back());
            bool space = (is_word(previous) && is_word(token)) || previous == "," || (previous == "*" && is_word(token));
            if (space) text += ' ';
        }
        text += token;
    }
    return text;
}

// "RESULT NAME(PARAMETERS)" or, for a callback type, "typedef RESULT
// (*NAME)(PARAMETERS)", with a ";" and lines broken before 100 columns.
std::string rendered(const Declaration& declaration, bool callback) {
    std::string head = callback ? "typedef " + joined(declaration.result) + " (*" + declaration.name + ")("
                                : joined(declaration.result) + " " + declaration.name + "(";
    std::vector<std::string> parameters;
    for (const Tokens& parameter : declaration.parameters) parameters.push_back(joined(parameter));
    if (parameters.empty()) parameters.push_back("void");
    std::string text = head, line = head;
    for (size_t i = 0; i < parameters.size(); ++i) {
        std::string piece = parameters[i] + (i + 1 < parameters.size() ? "," : ");");
        if (line.size() + 1 + piece.size() > 100 && line.size() > head.size()) {
            text += "\n    ", line = "    ";
        } else if (i > 0) {
            text += " ", line += " ";
        }
        text += piece, line += piece;
    }
    return text + "\n";
}

struct Header {
    std::vector<std::string> declarations;
    std::set<std::string> callbacks;  // narrow callback types its declarations use widened
};

// `callbacks`: those any header uses widened. Each header that uses one
// defines them all, once per program.
std::string header_text(const std::string& templ_path, const Header& header, const Prototypes& prototypes,
                        const std::set<std::string>& callbacks) {
    std::ostringstream declarations;
    if (!header.callbacks.empty()) {
        declarations << "#ifndef WOX_CALLBACK_TYPES_64\n#define WOX_CALLBACK_TYPES_64\n";
        std::set<std::string> unused;
        for (const std::string& name : callbacks) {
            const Declaration& callback = prototypes.callback_types.at(name);
            Declaration wide{widen_tokens(callback.result, prototypes, unused), wide_callback_name(name), {}};
            for (const Tokens& parameter : callback.parameters)
                wide.parameters.push_back(widen_tokens(parameter, prototypes, unused));
            declarations << rendered(wide, true);
        }
        declarations << "#endif\n\n";
    }
    for (const std::string& declaration : header.declarations) declarations << declaration;

    std::istringstream lines(read_file(templ_path));
    std::ostringstream text;
    bool placed = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "@WOX_DECLARATIONS@") {
            text << declarations.str();
            placed = true;
        } else {
            text << line << "\n";
        }
    }
    if (!placed) die(templ_path + ": no line @WOX_DECLARATIONS@");
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    std::string entries, served_path, system, table, templates, out;
    std::vector<std::string> header_names;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (i + 1 >= argc) die("option " + option + " needs a value");
        std::string value = argv[++i];
        if (option == "--entries") entries = value;
        else if (option == "--served") served_path = value;
        else if (option == "--system") system = value;
        else if (option == "--table") table = value;
        else if (option == "--templates") templates = value;
        else if (option == "--out") out = value;
        else if (option == "--header") header_names.push_back(value);
        else die("unknown option " + option);
    }
    if (entries.empty() || served_path.empty() || system.empty() || table.empty() || templates.empty() ||
        out.empty() || header_names.empty())
        die("usage: api_headers --entries FILE --served FILE --system FILE --table FILE --templates DIR "
            "--out DIR --header NAME...");

    Prototypes system_prototypes, table_prototypes;
    read_declarations(read_file(system), system_prototypes);
    read_table(table, table_prototypes);
    // The table's callbacks are the system's.
    table_prototypes.callback_types = system_prototypes.callback_types;
    auto prototype_of = [&](const std::string& name) -> const Declaration* {
        auto in_system = system_prototypes.functions.find(name);
        if (in_system != system_prototypes.functions.end()) return &in_system->second;
        auto in_table = table_prototypes.functions.find(name);
        return in_table == table_prototypes.functions.end() ? nullptr : &in_table->second;
    };

    std::map<std::string, Header> headers;
    for (const std::string& name : header_names) headers[name];
    int system_declared = 0, complex_valued = 0, without_prototype = 0, other_arguments = 0;
    for (const Routine& routine : read_routines(entries, served_path)) {
        if (!routine.wide && system_prototypes.functions.count(routine.name)) {
            ++system_declared;
            continue;
        }
        if (is_fortran(routine) && routine.result == "complex") {
            ++complex_valued;
            continue;
        }
        const Declaration* prototype = prototype_of(routine.base);
        if (!prototype) {
            ++without_prototype;
            continue;
        }
        if (is_fortran(routine) && explicit_parameters(*prototype) != routine.words) {
            // The table is ours: a mismatch there is a mistake in it.
            if (!system_prototypes.functions.count(routine.base))
                die(table + ": " + routine.base + " takes " + std::to_string(explicit_parameters(*prototype)) +
                    " arguments, its entry " + std::to_string(routine.words));
            ++other_arguments;
            continue;
        }
        auto header = headers.find(header_of(routine));
        if (header == headers.end()) die(routine.name + ": no template " + header_of(routine) + ".in");
        Declaration declaration =
            routine.wide ? widen(*prototype, routine, system_prototypes, header->second.callbacks) : *prototype;
        header->second.declarations.push_back(rendered(declaration, false));
    }

    std::set<std::string> callbacks;
    for (const auto& [name, header] : headers) callbacks.insert(header.callbacks.begin(), header.callbacks.end());
    std::filesystem::create_directories(out);
    std::cout << "api_headers:";
    for (const auto& [name, header] : headers) {
        std::string text = header_text(templates + "/" + name + ".in", header, system_prototypes, callbacks);
        std::string path = out + "/" + name;
        // Unchanged headers keep their time, so that what includes them is
        // not rebuilt.
        std::ifstream existing(path);
        std::ostringstream old;
        old << existing.rdbuf();
        if (!existing || old.str() != text) {
            std::ofstream file(path);
            file << text;
            if (!file.flush()) die("cannot write " + path);
        }
        std::cout << " " << name << " " << header.declarations.size() << ",";
    }
    std::cout << " declared by the system headers " << system_declared << "; left out: complex-valued Fortran "
              << complex_valued << ", without a prototype " << without_prototype
              << ", a prototype of other arguments " << other_arguments << "\n";
    return 0;
}
