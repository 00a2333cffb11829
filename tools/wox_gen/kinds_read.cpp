// The kinds whose stubs read arguments through the pointers they receive,
// by a read list (runtime/stubs/wox_read_macros.h): deref (a Fortran
// spelling of a C entry that takes values), vm_mode (a vector-math mode
// form around a call of the plain form's routine) and vm_widen (a _64 form
// of a 32-bit service routine, its result extended to 64 bits).
#include <cstring>

#include "kind_parts.h"
#include "text.h"

namespace wox_gen {

namespace {

constexpr const char* kReadLetters = "nhqisdcza";

// The row's read list: one letter per C parameter, at most eight vector
// registers' worth.
std::string read_list(const Row& row) {
    std::string letters;
    int vector_registers = 0;
    for (const std::string& letter : list_of(row.get("reads"))) {
        if (letter.size() != 1 || !std::strchr(kReadLetters, letter[0]))
            die(row.where, "unknown read-list letter " + letter + " (" + kReadLetters + ")");
        vector_registers += letter == "z" ? 2 : (std::strchr("sdc", letter[0]) ? 1 : 0);
        letters += letter;
    }
    if (vector_registers > 8) die(row.where, "a read list takes at most 8 vector registers");
    return letters;
}

const ReadListParams& params_of(const Function& function) { return std::get<ReadListParams>(function.params); }

// "MACRO fn, slot, name, fill, fail, variant, letters...": the macro call
// of a kind that takes the read list last.
void write_with_read_list(std::ostream& out, const Function& function, const Slot& slot, int variant) {
    std::vector<std::string> letters;
    for (char letter : params_of(function).letters) letters.push_back(std::string(1, letter));
    out << stub_head(function.kind->macro, function, slot) << ", " << function.fail << ", " << variant
        << (letters.empty() ? "" : ", " + join(letters, ",")) << "\n";
}

// ---- deref: spelling f (the default) or f64, which reads interface-width
// integers as 8 bytes.
void read_deref(Function& function, const Row& row) {
    function.result = result_of(row);
    if (function.spelling.empty()) function.spelling = "f";
    if (function.spelling != "f" && function.spelling != "f64")
        die(row.where, "a deref form has spelling f or f64");
    function.params = ReadListParams{read_list(row), function.spelling};
}

void write_deref(std::ostream& out, const Function& function, const std::vector<const Slot*>& slots) {
    write_with_read_list(out, function, *slots[0], function.spelling == "f64" ? 1 : 0);
}

// ---- vm_mode: the plain form's arguments (its read list) and the mode
// last, by value (spelling c) or by reference (f, f64).
void read_vm_mode(Function& function, const Row& row) {
    if (function.spelling.empty()) die(row.where, "a vm_mode form gives its spelling (c, f or f64)");
    function.params = ReadListParams{read_list(row), function.spelling};
}

void write_vm_mode(std::ostream& out, const Function& function, const std::vector<const Slot*>& slots) {
    int spelling = function.spelling == "c" ? 0 : function.spelling == "f" ? 1 : 2;
    write_with_read_list(out, function, *slots[0], spelling);
}

// ---- vm_widen: passes its one 32-bit value (reads i) or none (reads -) and
// extends the result by the result column, uint32 with zeros, int32 with
// its sign.
void read_result_extending(Function& function, const Row& row) {
    function.result = result_of(row);
    if (function.spelling != "c" && function.spelling != "f")
        die(row.where, "a vm_widen form has spelling c or f");
    std::string letters = read_list(row);
    if (!letters.empty() && letters != "i") die(row.where, "a vm_widen row reads one 32-bit value (i) or nothing");
    if (function.result != "uint32" && function.result != "int32")
        die(row.where, "a vm_widen row returns uint32 (zero-extended) or int32 (sign-extended)");
    using Extension = ReadListParams::Extension;
    function.params = ReadListParams{letters, function.spelling,
                                     function.result == "int32" ? Extension::sign : Extension::zero};
}

void write_result_extending(std::ostream& out, const Function& function, const std::vector<const Slot*>& slots) {
    const ReadListParams& params = params_of(function);
    out << stub_head(function.kind->macro, function, *slots[0]) << ", " << function.fail << ", "
        << (function.spelling == "f" ? 1 : 0) << ", " << (params.letters.empty() ? 0 : 1) << ", "
        << (params.extension == ReadListParams::Extension::sign ? 1 : 0) << "\n";
}

}  // namespace

std::vector<Kind> reading_kinds() {
    return {
        {.name = "deref",
         .slot_suffixes = {""},
         .columns = {{"reads"}, {"result"}},
         .read = read_deref,
         .macro = "WOX_DEREF_STUB",
         .macro_file = "wox_read_macros.h",
         .write = write_deref},
        {.name = "vm_mode",
         .slot_suffixes = {""},
         .columns = {{"reads"}},
         .read = read_vm_mode,
         .macro = "WOX_VM_MODE_STUB",
         .macro_file = "wox_read_macros.h",
         .write = write_vm_mode},
        {.name = "vm_widen",
         .slot_suffixes = {""},
         .columns = {{"reads"}, {"result"}},
         .read = read_result_extending,
         .macro = "WOX_RESULT_EXTENDING_STUB",
         .macro_file = "wox_read_macros.h",
         .write = write_result_extending},
    };
}

}  // namespace wox_gen
