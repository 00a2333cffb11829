// vm_header: writes the installed declarations of the vector-math routines
// (wox_vm.h) from the entry fixture (entries.tsv) and the open back end's
// interface libraries.
//
//   vm_header --entries <entries.tsv> --template <wox_vm.h.in>
//             --served <interface library>... --out <wox_vm.h>
//
// A vector-math back-end name is declared when every library given defines
// it (a name served at one width only stops the build: no declaration could
// be right under both layers). For each, its C forms (the names without a
// trailing underscore) are declared, with the parameters of its read list:
// the count and the increments (wox_vm_int in the plain forms, int64_t in
// the _64 forms), the arrays (typed by the unit's precision and base, below;
// those it reads const) and the scalars, then the mode of a mode form. The
// declarations replace the template's line @WOX_VM_DECLARATIONS@.
#include <algorithm>
#include <cstdlib>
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
    std::cerr << "vm_header: " << what << "\n";
    std::exit(1);
}

// The value of `key` in a params cell ("reads=n,a,a spelling=c"), or "".
std::string param(const std::string& params, const std::string& key) {
    std::istringstream words(params);
    for (std::string word; words >> word;)
        if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
    return "";
}

// One back-end name of the family, with what its functions give.
struct Routine {
    std::string name;
    std::string reads;                     // letters, from a form that reads
    std::string result;                    // none, uint32, int32, address
    bool unit = false;                     // it has mode forms
    std::vector<std::string> plain_forms;  // C names, in fixture order
    std::vector<std::string> mode_forms;
};

std::vector<Routine> read_routines(const std::string& path) {
    std::vector<wox_test::FixtureLine> lines;
    std::string error;
    if (!wox_test::read_fixture(path, lines, error)) die(error);
    std::vector<Routine> routines;
    std::map<std::string, size_t> index;
    for (const wox_test::FixtureLine& line : lines) {
        if (line.get("family") != "vm") continue;
        std::string backend = line.get("backend"), function = line.get("function");
        auto [at, added] = index.emplace(backend, routines.size());
        if (added) routines.emplace_back().name = backend;
        Routine& routine = routines[at->second];
        std::string params = line.get("params"), templ = line.get("template");
        if (params.find("reads=") != std::string::npos) {
            std::string letters = param(params, "reads");
            letters.erase(std::remove(letters.begin(), letters.end(), ','), letters.end());
            routine.reads = letters;
        }
        if (!line.get("result").empty()) routine.result = line.get("result");
        if (function.ends_with("_")) continue;  // a Fortran form
        if (templ == "vm_mode") {
            routine.unit = true;
            routine.mode_forms.push_back(function);
        } else {
            routine.plain_forms.push_back(function);
        }
    }
    if (routines.empty()) die(path + ": no vector-math entries");
    return routines;
}

// ---------------------------------------------------------------- types

struct Precision {
    const char* element;  // the unit's own type
    const char* real;     // its real counterpart
    const char* complex;  // its complex counterpart
};

Precision precision_of(const Routine& routine) {
    switch (routine.name.size() > 1 ? routine.name[1] : '?') {
        case 's': return {"float", "float", "wox_vm_complex8"};
        case 'd': return {"double", "double", "wox_vm_complex16"};
        case 'c': return {"wox_vm_complex8", "float", "wox_vm_complex8"};
        case 'z': return {"wox_vm_complex16", "double", "wox_vm_complex16"};
    }
    die(routine.name + ": no precision letter after v");
}

// The arrays of a unit, in order: name, kind (E the unit's element type, R
// real, C complex, I integers of the layer's width) and whether the routine
// reads it. By default all arrays but the last are read, of the unit's type.
struct Array {
    const char* name;
    char kind;
    bool read;
};
const std::map<std::string, std::vector<Array>> kArrays = {
    {"CIS", {{"a", 'R', true}, {"r", 'C', false}}},
    {"SinCos", {{"a", 'E', true}, {"r1", 'E', false}, {"r2", 'E', false}}},
    {"SinCospi", {{"a", 'E', true}, {"r1", 'E', false}, {"r2", 'E', false}}},
    {"Modf", {{"a", 'E', true}, {"r1", 'E', false}, {"r2", 'E', false}}},
    {"PackI", {{"a", 'E', true}, {"y", 'E', false}}},
    {"PackM", {{"a", 'E', true}, {"ma", 'I', true}, {"y", 'E', false}}},
    {"PackV", {{"a", 'E', true}, {"ia", 'I', true}, {"y", 'E', false}}},
    {"UnpackI", {{"a", 'E', true}, {"y", 'E', false}}},
    {"UnpackM", {{"a", 'E', true}, {"y", 'E', false}, {"my", 'I', true}}},
    {"UnpackV", {{"a", 'E', true}, {"y", 'E', false}, {"iy", 'I', true}}},
};
// Complex units of a real result.
const std::set<std::string> kRealResults = {"Abs", "Arg"};
// The names of a unit's scalars, by their number; one is "b".
const std::vector<std::string> kFourScalars = {"scalea", "shifta", "scaleb", "shiftb"};

std::vector<Array> arrays_of(const Routine& routine, size_t count) {
    std::string base = routine.name.substr(2);
    auto known = kArrays.find(base);
    // A strided unit (vsSinCosI) has the arrays of its unit-stride one.
    if (known == kArrays.end() && base.ends_with("I")) known = kArrays.find(base.substr(0, base.size() - 1));
    std::vector<Array> arrays;
    if (known != kArrays.end()) {
        arrays = known->second;
    } else {
        static const char* const kNames[] = {"a", "b"};
        if (count < 2 || count > 3) die(routine.name + ": " + std::to_string(count) + " arrays, no rule for them");
        for (size_t i = 0; i + 1 < count; ++i) arrays.push_back({kNames[i], 'E', true});
        bool real_result = kRealResults.count(base) || kRealResults.count(base.substr(0, base.size() - 1));
        arrays.push_back({"r", real_result && (routine.name[1] == 'c' || routine.name[1] == 'z') ? 'R' : 'E', false});
    }
    if (arrays.size() != count)
        die(routine.name + ": reads " + std::to_string(count) + " arrays, its rule names " +
            std::to_string(arrays.size()));
    return arrays;
}

std::string scalar_type(char letter) {
    switch (letter) {
        case 's': return "float";
        case 'd': return "double";
        case 'c': return "wox_vm_complex8";
        case 'z': return "wox_vm_complex16";
    }
    return "";
}

// The parameter list of a unit's C form: the count, then each array (with
// its increment when the read list has one after it) and scalar.
std::string unit_parameters(const Routine& routine, bool wide) {
    const std::string integer = wide ? "int64_t" : "wox_vm_int";
    size_t array_count = 0, scalar_count = 0;
    for (char letter : routine.reads) array_count += letter == 'a', scalar_count += !scalar_type(letter).empty();
    std::vector<Array> arrays = arrays_of(routine, array_count);
    Precision types = precision_of(routine);
    std::vector<std::string> parameters;
    size_t array = 0, scalar = 0;
    const Array* last = nullptr;
    for (size_t i = 0; i < routine.reads.size(); ++i) {
        char letter = routine.reads[i];
        if (letter == 'n' && i == 0) {
            parameters.push_back(integer + " n");
        } else if (letter == 'n' && last) {
            parameters.push_back(integer + " inc" + last->name);
            last = nullptr;
        } else if (letter == 'a') {
            const Array& a = arrays[array++];
            std::string type = a.kind == 'R' ? types.real
                               : a.kind == 'C' ? types.complex
                               : a.kind == 'I' ? "wox_vm_int"
                                               : types.element;
            parameters.push_back((a.read ? "const " : "") + type + "* " + a.name);
            last = &a;
        } else if (!scalar_type(letter).empty()) {
            std::string name = scalar_count == 1 ? "b" : scalar_count == 4 ? kFourScalars[scalar] : "";
            if (name.empty()) die(routine.name + ": " + std::to_string(scalar_count) + " scalars, no names for them");
            parameters.push_back(scalar_type(letter) + " " + name);
            ++scalar;
            last = nullptr;
        } else {
            die(routine.name + ": a unit does not read '" + std::string(1, letter) + "' there");
        }
    }
    std::string list;
    for (const std::string& parameter : parameters) list += (list.empty() ? "" : ", ") + parameter;
    return list;
}

// A service operation's C form: the mode (a 32-bit word, or a 64-bit one in
// the _64 form), the status (int, or int64_t) or the callback, by its result.
std::string service_declaration(const Routine& routine, const std::string& name) {
    bool wide = name.ends_with("_64");
    std::string type, parameter;
    if (routine.result == "uint32") {
        type = wide ? "uint64_t" : "wox_vm_mode", parameter = "mode";
    } else if (routine.result == "int32") {
        type = wide ? "int64_t" : "int", parameter = "status";
    } else if (routine.result == "address") {
        type = "wox_vm_error_callback", parameter = "callback";
    } else {
        die(routine.name + ": a service operation returning " + routine.result);
    }
    if (routine.reads.size() > 1 || (routine.reads.size() == 1 && routine.reads != "i" && routine.reads != "a"))
        die(routine.name + ": a service operation reading " + routine.reads);
    return type + " " + name + "(" + (routine.reads.empty() ? "void" : type + " " + parameter) + ");";
}

std::string declarations(const std::vector<Routine>& routines) {
    std::ostringstream out;
    out << "/* The service operations. */\n";
    for (const Routine& routine : routines)
        if (!routine.unit)
            for (const std::string& name : routine.plain_forms) out << service_declaration(routine, name) << "\n";
    out << "\n/* The routines: the plain forms, then the mode forms, each with its _64\n"
           " * twin. */\n";
    for (const Routine& routine : routines) {
        if (!routine.unit) continue;
        if (routine.result != "none") die(routine.name + ": a unit returning " + routine.result);
        for (const std::string& name : routine.plain_forms)
            out << "void " << name << "(" << unit_parameters(routine, name.ends_with("_64")) << ");\n";
        for (const std::string& name : routine.mode_forms)
            out << "void " << name << "(" << unit_parameters(routine, name.ends_with("_64")) << ", uint64_t mode);\n";
    }
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    std::string entries, templ, out;
    std::vector<std::string> served_libraries;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (i + 1 >= argc) die("option " + option + " needs a value");
        std::string value = argv[++i];
        if (option == "--entries") entries = value;
        else if (option == "--template") templ = value;
        else if (option == "--served") served_libraries.push_back(value);
        else if (option == "--out") out = value;
        else die("unknown option " + option);
    }
    if (entries.empty() || templ.empty() || out.empty() || served_libraries.empty())
        die("usage: vm_header --entries FILE --template FILE --served LIBRARY... --out FILE");

    std::vector<std::set<std::string>> defined(served_libraries.size());
    for (size_t i = 0; i < served_libraries.size(); ++i) {
        std::string error;
        if (!wox_test::read_defined_functions(served_libraries[i], defined[i], error)) die(error);
    }
    std::vector<Routine> served;
    for (Routine& routine : read_routines(entries)) {
        size_t count = 0;
        for (const std::set<std::string>& names : defined) count += names.count(routine.name);
        if (count == defined.size()) served.push_back(std::move(routine));
        else if (count != 0) die(routine.name + " is served by some of the libraries only");
    }

    std::ifstream in(templ);
    if (!in) die("cannot open " + templ);
    std::ostringstream text;
    bool placed = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "@WOX_VM_DECLARATIONS@") {
            text << declarations(served);
            placed = true;
        } else {
            text << line << "\n";
        }
    }
    if (!placed) die(templ + ": no line @WOX_VM_DECLARATIONS@");
    std::ofstream file(out);
    file << text.str();
    if (!file.flush()) die("cannot write " + out);
    return 0;
}
