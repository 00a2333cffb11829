// wox_gen: turns the entry tables into assembly stubs, the export list and
// the test fixture. The table grammar is described in entries/README.md.
//
// The model: a slot is one process-wide pointer with a back-end name and a
// resolver; a function is one entry point with a template kind, its exported
// names (the first is the symbol, the others aliases of it) and zero or more
// slots. Template kinds are entries of the registry below: the columns of a
// table row they read, how many slots a function of theirs has, and the
// assembly macro call they write.
//
//   wox_gen --source DIR --out DIR --tables TABLE...
//
// Every table file but the family rule files (family.tbl) becomes one
// generated assembly file stubs_<path>.S; the generator also writes
// libwox_rt.map (the version script), exports.txt and entries.tsv.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------------------ text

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

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
    return out;
}

std::string join_numbers(const std::vector<int>& values, const std::string& separator) {
    std::vector<std::string> parts;
    for (int value : values) parts.push_back(std::to_string(value));
    return join(parts, separator);
}

bool is_identifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Refuses a line that holds a NUL byte, another control character (a tab
// included: tables use blanks) or bytes that are not UTF-8.
void check_bytes(const std::string& line, const std::string& where) {
    for (size_t i = 0; i < line.size();) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == 0) die(where, "a NUL byte at column " + std::to_string(i + 1));
        if (c < 0x20 || c == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02x", c);
            die(where, std::string("a control character ") + code + " at column " + std::to_string(i + 1));
        }
        if (c < 0x80) {
            ++i;
            continue;
        }
        // A lead byte, its continuation bytes, and the least and greatest
        // code point of that length (no overlong forms, no surrogates).
        int length = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
        if (c >= 0xf5) length = 0;
        bool valid = length != 0 && i + length <= line.size();
        unsigned long point = valid ? c & (0x7f >> length) : 0;
        for (int k = 1; valid && k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(line[i + k]);
            valid = (next & 0xc0) == 0x80;
            point = (point << 6) | (next & 0x3f);
        }
        if (valid)
            valid = (length == 3 && point >= 0x800 && (point < 0xd800 || point > 0xdfff)) ||
                    (length == 4 && point >= 0x10000 && point <= 0x10ffff) || length == 2;
        if (!valid) die(where, "invalid UTF-8 at column " + std::to_string(i + 1));
        i += length;
    }
}

// A comma-separated list of names: each one word, none empty; "-" or an
// empty cell is no name.
std::vector<std::string> names_of(const std::string& text, const std::string& where, const std::string& what) {
    std::vector<std::string> out;
    if (trim(text).empty() || trim(text) == "-") return out;
    if (trim(text).back() == ',') die(where, "an empty name in " + what + " \"" + text + "\"");
    for (const std::string& name : split(text, ',')) {
        if (name.empty()) die(where, "an empty name in " + what + " \"" + text + "\"");
        if (name.find_first_of(" \t") != std::string::npos)
            die(where, "whitespace inside a name in " + what + " \"" + name + "\" (names are separated by commas)");
        out.push_back(name);
    }
    return out;
}

// A whole cell as a decimal integer: "13x", "" or "1 3" are errors.
int parse_int(const std::string& text, const std::string& where, const std::string& what) {
    std::string digits = trim(text);
    size_t used = 0;
    int value = 0;
    bool ok = !digits.empty();
    if (ok) {
        try {
            value = std::stoi(digits, &used);
        } catch (...) {
            ok = false;
        }
    }
    if (!ok || used != digits.size()) die(where, what + ": not a number: \"" + text + "\"");
    return value;
}

// ------------------------------------------------------------------ model

struct Slot {
    std::string label;       // the slot word
    std::string name_label;  // its back-end name string
    std::string backend;
    std::string resolver;  // host | sycl:N | cdft | cdft_core
};

struct Kind;

struct Function {
    const Kind* kind = nullptr;
    std::vector<std::string> names;  // the first is the symbol, the others aliases
    std::string backend;             // back-end name of its slots
    std::string resolver;
    std::string fail;  // exit | silent
    std::vector<size_t> slots;
    std::string result;
    int words = -1;             // argument words passed on (Fortran and call kinds)
    std::vector<int> appended;  // batch zero, hidden lengths
    std::vector<int> widened;   // argument words sign-extended from 32 bits
    std::string source;         // export kind: the source file that defines it
    std::string callee;         // kinds without a slot that call an entry: its name
    std::string params;         // what a kind reads beyond the common fields, for the fixture
    std::string spelling;       // its form's spelling= attribute, for kinds that read it
    std::string table;
    std::string family;  // the directory of its table: entries/<family>/ or runtime
    fs::path directory;  // that directory, relative to the source tree
    int line = 0;
};

// The cells of one table row by column name, with the row's place.
struct Row {
    const std::map<std::string, std::string>& cells;
    const std::string& where;

    // The cell of a working column; empty when the table has no such column.
    std::string get(const std::string& column) const {
        auto it = cells.find(column);
        return it == cells.end() ? std::string() : it->second;
    }
    bool has(const std::string& column) const { return cells.count(column) != 0; }
};

// One template kind: the table's @template name, the slots of each of its
// functions (one label suffix each), the row columns it reads, how it reads
// them, what it derives for a table's check columns, and the macro call it
// writes for a function.
struct Kind {
    std::string name;
    std::vector<std::string> slot_suffixes;
    // The row columns it reads, every one required: each entry lists the
    // names under which that column may be given (n or words; k or chars).
    std::vector<std::vector<std::string>> columns;
    void (*read)(Function&, const Row&);
    std::optional<std::string> (*derived)(const Function&, const std::string&);
    // Null for kinds whose functions are written by hand.
    void (*emit)(std::ostream&, const Function&, const std::vector<const Slot*>&);
    // The macro file its macro lives in, beyond wox_stub_macros.h; null for none.
    const char* header = nullptr;
};

std::string fill_routine(const std::string& resolver) {
    if (resolver == "host") return "wox_stub_fill_host";
    if (resolver == "cdft") return "wox_stub_fill_cdft";
    if (resolver == "cdft_core") return "wox_stub_fill_cdft_core";
    return "wox_stub_fill_sycl_" + resolver.substr(5);
}

// "WOX_HOST_STUB fn, slot, name, fill" and so on: the first arguments that
// every stub macro takes.
std::string stub_head(const char* macro, const Function& function, const Slot& slot) {
    return std::string("        ") + macro + " " + function.names[0] + ", " + slot.label + ", " +
           slot.name_label + ", " + fill_routine(function.resolver);
}

// What a routine returns, as the caller finds it; the closed set of
// entries/README.md.
const std::vector<std::string> kResults = {"none",  "status", "logical", "integer", "int32",   "uint32", "int64",
                                           "float", "double", "floating", "complex", "address", "character"};

std::string result_of(const Row& row) {
    std::string result = row.get("result");
    if (std::find(kResults.begin(), kResults.end(), result) == kResults.end())
        die(row.where, "unknown result \"" + result + "\" (" + join(kResults, ", ") + ")");
    return result;
}

// ---- host: every argument passed on as received, by a tail jump.
void read_host(Function& function, const Row& row) { function.result = result_of(row); }

std::optional<std::string> no_derived(const Function&, const std::string&) { return std::nullopt; }

void emit_host(std::ostream& out, const Function& function, const std::vector<const Slot*>& slots) {
    out << stub_head("WOX_HOST_STUB", function, *slots[0]) << ", " << function.fail << "\n";
}

// ---- fortran and call: n explicit argument words, then appended values (a
// batch zero, one hidden length 1 per CHARACTER argument); fortran rows may
// instead pass on argument words sign-extended from their low 32 bits.
void read_argument_words(Function& function, const Row& row) {
    function.result = result_of(row);
    bool has_n = row.has("n"), has_words = row.has("words");
    if (has_n == has_words) die(row.where, "a " + function.kind->name + " row needs exactly one of n and words");
    function.words = parse_int(row.get(has_n ? "n" : "words"), row.where, has_n ? "n" : "words");
    if (function.words < 0) die(row.where, "a negative argument count");

    std::string batch = lower(row.get("batch"));
    if (batch == "yes") function.appended.push_back(0);
    else if (!batch.empty() && batch != "-" && batch != "no") die(row.where, "batch is yes, no or -");
    size_t named = list_of(row.get("chars")).size();
    // k counts the hidden lengths where the CHARACTER arguments are not
    // named; with chars as well, the two must agree.
    int count = static_cast<int>(named);
    if (row.has("k")) {
        count = parse_int(row.get("k"), row.where, "k");
        if (count < 0 || (row.has("chars") && static_cast<size_t>(count) != named))
            die(row.where, "k must be a count that agrees with chars");
    }
    function.appended.insert(function.appended.end(), count, 1);

    for (const std::string& position : list_of(row.get("widen"))) {
        int value = parse_int(position, row.where, "widen");
        if (value < 1 || value > function.words) die(row.where, "widen names argument words of the row");
        function.widened.push_back(value);
    }
    if (!function.widened.empty() && !function.appended.empty())
        die(row.where, "widen is for rows that append nothing");
}

// Jump form when nothing is appended or every appended value lands in a
// register; the call kind always calls. The same rule as the macros'.
bool calls(const Function& function) {
    if (function.kind->name == "call") return true;
    if (!function.widened.empty()) return function.words > 6;
    int appended = static_cast<int>(function.appended.size());
    return appended != 0 && function.words + appended > 6;
}

std::optional<std::string> derived_argument_words(const Function& function, const std::string& name) {
    if (name == "form") return calls(function) ? "call" : "jump";
    if (name == "appended") return function.appended.empty() ? "-" : join_numbers(function.appended, ", ");
    if (name == "zero in") {
        // Where the batch zero lands: the argument word after the explicit ones.
        if (function.appended.empty() || function.appended[0] != 0) return "-";
        int position = function.words + 1;
        return position <= 6 ? "register " + std::to_string(position) : "stack slot " + std::to_string(position - 6);
    }
    if (name == "hidden")
        return std::to_string(std::count(function.appended.begin(), function.appended.end(), 1));
    return std::nullopt;
}

void emit_argument_words(std::ostream& out, const Function& function, const std::vector<const Slot*>& slots) {
    if (!function.widened.empty()) {
        out << stub_head("WOX_SIGN_EXTENDING_STUB", function, *slots[0]) << ", " << function.fail << ", "
            << (calls(function) ? "call" : "jump") << ", " << function.words << ", "
            << join_numbers(function.widened, ", ") << "\n";
        return;
    }
    out << stub_head("WOX_FORTRAN_STUB", function, *slots[0]) << ", " << function.fail << ", "
        << (calls(function) ? "call" : "jump") << ", " << function.words;
    for (int value : function.appended) out << ", " << value;
    out << "\n";
}

// ---- deref: the Fortran spelling of a C entry that takes values. Every
// argument arrives as an address; the read list (column reads, letters in C
// order, see runtime/wox_vm_macros.h) says which are read through and how.
// spelling=f64 (a _64 spelling) reads interface-width integers as 8 bytes.
constexpr const char* kReadLetters = "nhqisdcza";

std::vector<std::string> read_list(const Row& row) {
    std::vector<std::string> letters = list_of(row.get("reads"));
    int vector_registers = 0;
    for (const std::string& letter : letters) {
        if (letter.size() != 1 || !std::strchr(kReadLetters, letter[0]))
            die(row.where, "unknown read-list letter " + letter + " (" + kReadLetters + ")");
        vector_registers += letter == "z" ? 2 : (std::strchr("sdc", letter[0]) ? 1 : 0);
    }
    if (vector_registers > 8) die(row.where, "a read list takes at most 8 vector registers");
    return letters;
}

// The fixture's params of a kind with a read list: "reads=n,a,a spelling=f".
std::string read_list_params(const Function& function, const std::vector<std::string>& letters) {
    return "reads=" + join(letters, ",") + " spelling=" + function.spelling;
}

void read_deref(Function& function, const Row& row) {
    function.result = result_of(row);
    if (function.spelling.empty()) function.spelling = "f";
    if (function.spelling != "f" && function.spelling != "f64")
        die(row.where, "a deref form has spelling f or f64");
    function.params = read_list_params(function, read_list(row));
}

// The read list and spelling of a function, back from its params.
std::string params_field(const Function& function, const std::string& key) {
    for (const std::string& field : words_of(function.params))
        if (field.rfind(key + "=", 0) == 0) return field.substr(key.size() + 1);
    return "";
}

// "MACRO fn, slot, name, fill, fail, variant, letters...": the call of a
// macro that takes the read list last.
void emit_with_read_list(std::ostream& out, const char* macro, const Function& function, const Slot& slot,
                         int variant) {
    std::string reads = params_field(function, "reads");
    out << stub_head(macro, function, slot) << ", " << function.fail << ", " << variant
        << (reads.empty() ? "" : ", " + reads) << "\n";
}

void emit_deref(std::ostream& out, const Function& function, const std::vector<const Slot*>& slots) {
    emit_with_read_list(out, "WOX_DEREF_STUB", function, *slots[0], function.spelling == "f64" ? 1 : 0);
}

// ---- vm_mode: a vector-math mode form, the plain form's arguments (its
// read list) and the mode last, by value (spelling c) or by reference (f,
// f64); it sets the mode through VMLSETMODE_ around a call of the routine.
void read_vm_mode(Function& function, const Row& row) {
    if (function.spelling.empty()) die(row.where, "a vm_mode form gives its spelling (c, f or f64)");
    function.params = read_list_params(function, read_list(row));
}

void emit_vm_mode(std::ostream& out, const Function& function, const std::vector<const Slot*>& slots) {
    int spelling = function.spelling == "c" ? 0 : function.spelling == "f" ? 1 : 2;
    emit_with_read_list(out, "WOX_VM_MODE_STUB", function, *slots[0], spelling);
}

// ---- vm_widen: a _64 form of a service operation whose routine takes and
// returns 32-bit values: it passes its one 32-bit value (reads i) or none
// (reads -) and extends the result by the result column, uint32 with zeros,
// int32 with its sign.
void read_vm_widen(Function& function, const Row& row) {
    function.result = result_of(row);
    if (function.spelling != "c" && function.spelling != "f")
        die(row.where, "a vm_widen form has spelling c or f");
    std::vector<std::string> reads = read_list(row);
    if (reads.size() > 1 || (reads.size() == 1 && reads[0] != "i"))
        die(row.where, "a vm_widen row reads one 32-bit value (i) or nothing");
    if (function.result != "uint32" && function.result != "int32")
        die(row.where, "a vm_widen row returns uint32 (zero-extended) or int32 (sign-extended)");
    function.params =
        read_list_params(function, reads) + " extend=" + (function.result == "int32" ? "sign" : "zero");
}

void emit_vm_widen(std::ostream& out, const Function& function, const std::vector<const Slot*>& slots) {
    out << stub_head("WOX_RESULT_EXTENDING_STUB", function, *slots[0]) << ", " << function.fail << ", "
        << (function.spelling == "f" ? 1 : 0) << ", " << (params_field(function, "reads").empty() ? 0 : 1) << ", "
        << (params_field(function, "extend") == "sign" ? 1 : 0) << "\n";
}

// ---- export: a name defined by hand-written code; no stub, only its place
// in the export list and the fixture.
void read_export(Function& function, const Row& row) {
    function.source = row.get("source");
    if (function.source.empty() || function.source == "-") die(row.where, "an export row names its source file");
}

// ---- adapter: the by-reference front of a C entry, without a slot. Its
// row's parameters are the C entry's parameter kinds in order, one letter
// each (E W P D S C); the row's precision (s, d, c, z or none) gives the
// width of an S; a name ending in _64 marks an ILP64 adapter. The fixture's
// params: kinds/precision/lp64 or ilp64.
std::vector<std::string> adapter_fields(const Function& function) { return split(function.params, '/'); }

// Stack slots the C entry's parameters take: E W P C one position each, D
// two registers or else two stack slots, S vector registers only.
int adapter_stack_slots(const std::string& kinds) {
    int registers = 0, slots = 0;
    for (char kind : kinds) {
        if (kind == 'S') continue;
        int width = kind == 'D' ? 2 : 1;
        if (registers + width <= 6) registers += width;
        else slots += width;
    }
    return slots;
}

// The calling form when the C entry needs more stack slots than the adapter
// received; the same rule as the macro's.
bool adapter_calls(const std::string& kinds) {
    return adapter_stack_slots(kinds) > std::max(0, static_cast<int>(kinds.size()) - 6);
}

void read_adapter(Function& function, const Row& row) {
    function.result = result_of(row);
    std::string kinds;
    for (const std::string& letter : words_of(row.get("parameters"))) {
        if (letter.size() != 1 || std::string("EWPDSC").find(letter[0]) == std::string::npos)
            die(row.where, "parameters holds parameter kinds E W P D S C, not " + letter);
        kinds += letter;
    }
    if (kinds.empty()) die(row.where, "an adapter row gives its parameter kinds in parameters");
    std::string precision = lower(row.get("precisions"));
    if (precision.empty() || precision == "-") precision = "none";
    if (precision != "s" && precision != "d" && precision != "c" && precision != "z" && precision != "none")
        die(row.where, "precision " + precision + " (s, d, c, z or none)");
    int vectors = 0;
    for (char kind : kinds)
        if (kind == 'S') vectors += precision == "z" ? 2 : 1;
    if (vectors > 0 && precision == "none") die(row.where, "an S needs a precision");
    if (vectors > 8) die(row.where, "more than eight vector registers");
    if (function.backend.empty() || function.backend == function.names[0])
        die(row.where, "an adapter's form names the C entry it calls");
    const std::string& name = function.names[0];
    bool ilp64 = name.size() > 3 && name.compare(name.size() - 3, 3, "_64") == 0;
    function.params = kinds + "/" + precision + "/" + (ilp64 ? "ilp64" : "lp64");
}

std::optional<std::string> derived_adapter(const Function& function, const std::string& name) {
    if (name == "adapter") return adapter_calls(adapter_fields(function)[0]) ? "calling" : "tail";
    return std::nullopt;
}

void emit_adapter(std::ostream& out, const Function& function, const std::vector<const Slot*>&) {
    std::vector<std::string> fields = adapter_fields(function);
    out << "        WOX_ADAPTER " << function.names[0] << ", " << function.callee << ", "
        << (adapter_calls(fields[0]) ? "calling" : "tail") << ", " << fields[1] << ", " << (fields[2] == "ilp64" ? 1 : 0);
    for (char kind : fields[0]) out << ", " << kind;
    out << "\n";
}

// ---- width and width_ref: the width-dispatch stub, C form and Fortran
// forms. Two slots, LP64 and ILP64, on one back-end name, and a copy of the
// interface layer code per back-end name, shared by the forms in one
// assembly file. `parameters` spells the parameter kinds, one letter each:
// H handle, A and P addresses, I integer, N null-tolerant integer.
void read_width(Function& function, const Row& row) {
    for (const std::string& word : list_of(row.get("parameters"))) function.params += word;
    if (function.params.empty()) die(row.where, "a width-dispatch row spells its parameters");
    if (function.params.find_first_not_of("HAINP") != std::string::npos)
        die(row.where, "width-dispatch parameters are H, A, I, N or P, not " + function.params);
    function.words = static_cast<int>(function.params.size());
}

std::optional<std::string> derived_width(const Function& function, const std::string& name) {
    if (name == "count") return std::to_string(function.params.size());
    return std::nullopt;
}

void emit_width(std::ostream& out, const Function& function, const std::vector<const Slot*>& slots) {
    out << "        WOX_WIDTH_STUB " << function.names[0] << ", " << slots[0]->label << ", " << slots[1]->label
        << ", " << slots[0]->name_label << ", " << slots[1]->name_label << ", " << fill_routine(function.resolver) << ", "
        << function.fail << ", wox_interface_copy__" << function.backend << ", " << (function.kind->name == "width_ref" ? 1 : 0) << ", " << function.params << "\n";
}

// ---- seed_stream and seed_stream_ref: a stream from a seed through the
// routine of the parameter-array creator (C form: a copy of the seed; Fortran
// forms: the seed's own address), with the count 1.
void read_seed_stream(Function& function, const Row&) { function.words = 3; }

void emit_seed_stream(std::ostream& out, const Function& function, const std::vector<const Slot*>& slots) {
    const char* macro = function.kind->name == "seed_stream" ? "WOX_SEED_STREAM_STUB" : "WOX_SEED_STREAM_REF_STUB";
    out << stub_head(macro, function, *slots[0]) << ", " << function.fail << "\n";
}

// ---- stream_file: the C form of a stream file operation, its two
// parameters and -1 in the place of a Fortran caller's hidden length.
void read_stream_file(Function& function, const Row&) {
    function.words = 2;
    function.appended = {-1};
}

void emit_stream_file(std::ostream& out, const Function& function, const std::vector<const Slot*>& slots) {
    out << stub_head("WOX_STREAM_FILE_STUB", function, *slots[0]) << ", " << function.fail << "\n";
}

const std::vector<Kind> kKinds = {
    {"host", {""}, {{"result"}}, read_host, no_derived, emit_host, "wox_pass_macros.h"},
    {"fortran",
     {""},
     {{"result"}, {"n", "words"}, {"batch"}, {"k", "chars"}, {"widen"}},
     read_argument_words,
     derived_argument_words,
     emit_argument_words,
     "wox_pass_macros.h"},
    {"call", {""}, {{"result"}, {"n", "words"}, {"batch"}, {"k", "chars"}}, read_argument_words,
     derived_argument_words, emit_argument_words, "wox_pass_macros.h"},
    {"export", {}, {{"source"}}, read_export, no_derived, nullptr},
    {"deref", {""}, {{"reads"}, {"result"}}, read_deref, no_derived, emit_deref, "wox_read_macros.h"},
    {"adapter", {}, {{"result"}, {"parameters"}, {"precisions"}}, read_adapter, derived_adapter, emit_adapter,
     "wox_adapter_macros.h"},
    {"vm_mode", {""}, {{"reads"}}, read_vm_mode, no_derived, emit_vm_mode, "wox_read_macros.h"},
    {"vm_widen", {""}, {{"reads"}, {"result"}}, read_vm_widen, no_derived, emit_vm_widen, "wox_read_macros.h"},
    {"width", {"_lp", "_ilp"}, {{"parameters"}}, read_width, derived_width, emit_width, "wox_width_macros.h"},
    {"width_ref", {"_lp", "_ilp"}, {{"parameters"}}, read_width, derived_width, emit_width, "wox_width_macros.h"},
    {"seed_stream", {""}, {}, read_seed_stream, no_derived, emit_seed_stream, "wox_width_macros.h"},
    {"seed_stream_ref", {""}, {}, read_seed_stream, no_derived, emit_seed_stream, "wox_width_macros.h"},
    {"stream_file", {""}, {}, read_stream_file, no_derived, emit_stream_file, "wox_width_macros.h"},
};

const Kind* find_kind(const std::string& name, const std::string& where) {
    for (const Kind& kind : kKinds)
        if (kind.name == name) return &kind;
    std::vector<std::string> known;
    for (const Kind& kind : kKinds) known.push_back(kind.name);
    die(where, "unknown template " + name + " (known: " + join(known, ", ") + ")");
}

std::string check_resolver(const std::string& value, const std::string& where) {
    bool sycl = value.rfind("sycl:", 0) == 0 && value.size() == 6 && value[5] >= '0' && value[5] <= '8';
    if (value != "host" && value != "cdft" && value != "cdft_core" && !sycl)
        die(where, "unknown resolver " + value + " (host, sycl:0 to sycl:8, cdft, cdft_core)");
    return value;
}

// How a form's arguments arrive: c by value, f by reference, f64 by
// reference with 8-byte integers (a _64 spelling).
std::string check_spelling(const std::string& value, const std::string& where) {
    if (value != "c" && value != "f" && value != "f64") die(where, "unknown spelling " + value + " (c, f, f64)");
    return value;
}

std::string check_fail(const std::string& value, const std::string& where) {
    if (value != "exit" && value != "silent") die(where, "unknown failure rule " + value + " (exit, silent)");
    return value;
}

// ------------------------------------------------------------------ tables

// One name form: a back-end name pattern and the exported name patterns of
// one function per routine, with the attributes that differ from the table.
struct Form {
    std::string name;
    std::string backend;
    std::vector<std::string> names;
    const Kind* kind = nullptr;  // null: the table's
    std::string resolver;        // empty: the table's
    std::string fail;            // empty: the table's
    std::string slot_group;      // forms of one row and group share their slots
    std::string spelling;        // c, f or f64, for kinds that read it
    std::string condition;       // a column: the form applies where it reads yes
    std::set<std::string> columns;  // row columns its patterns or condition read
    std::string where;              // the file and line that define it
};

// Columns referenced by a pattern: {col} or {COL}, except {=}, {x}, {X}.
void collect_columns(const std::string& pattern, std::set<std::string>& columns, const std::string& where) {
    for (size_t open = pattern.find('{'); open != std::string::npos; open = pattern.find('{', open + 1)) {
        size_t close = pattern.find('}', open);
        if (close == std::string::npos) die(where, "unclosed { in " + pattern);
        std::string key = pattern.substr(open + 1, close - open - 1);
        if (key != "=" && key != "x" && key != "X") columns.insert(lower(key));
    }
}

// Fill a pattern from the routine and the row's cells: {=} the routine as
// written, {x} in lower case, {X} in upper case, {col}/{COL} the cell of
// column col in lower/upper case, or the routine where that cell is "-".
std::string expand(const std::string& pattern, const std::string& routine, const Row& row) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '{') {
            out += pattern[i];
            continue;
        }
        size_t close = pattern.find('}', i);
        std::string key = pattern.substr(i + 1, close - i - 1);
        i = close;
        if (key == "=") {
            out += routine;
        } else if (key == "x") {
            out += lower(routine);
        } else if (key == "X") {
            out += upper(routine);
        } else {
            std::string value = row.get(lower(key));
            if (value.empty() || value == "-") value = routine;
            out += (key == lower(key)) ? lower(value) : upper(value);
        }
    }
    return out;
}

// An expanding column is a working column whose cell is a list: the row
// stands for each routine once per element (see row()).
enum class Role { working, reader, check, expanding };

struct Column {
    std::string name;
    Role role = Role::working;
};

// What a table inherits from its family rule file and may change.
struct Rules {
    const Kind* kind = &kKinds[0];
    std::string resolver = "host";
    std::string fail = "exit";
    std::vector<Form> forms;
};

struct Family {
    Rules base;
    std::map<std::string, std::vector<Form>> namings;
    // @default COLUMN VALUE: the cell of a column its tables do not have.
    std::map<std::string, std::string> defaults;
};

// A slot group joins forms: one named by a single form is a misspelling.
void check_slot_groups(const std::vector<Form>& forms) {
    std::map<std::string, std::vector<const Form*>> groups;
    for (const Form& form : forms)
        if (!form.slot_group.empty()) groups[form.slot_group].push_back(&form);
    for (const auto& [group, members] : groups)
        if (members.size() == 1)
            die(members[0]->where, "slot group " + group + " is named by form " + members[0]->name +
                                       " alone; forms share slots by naming one group");
}

class TableReader {
public:
    TableReader(std::string path, const Family* family, std::vector<Slot>& slots)
        : path_(std::move(path)), family_(family), slots_(slots) {
        if (family_) rules_ = family_->base;
    }

    // A family rule file: directives only; @naming NAME opens a named set
    // of forms that tables select with @naming NAME.
    Family read_family() {
        reading_family_ = true;
        read();
        Family family;
        family.base = rules_;
        family.base.forms = default_forms_;
        family.namings = namings_;
        family.defaults = defaults_;
        check_slot_groups(default_forms_);
        for (const auto& [name, forms] : namings_) check_slot_groups(forms);
        return family;
    }

    std::vector<Function> read_table() {
        read();
        return std::move(functions_);
    }

private:
    std::string path_;
    const Family* family_;
    std::vector<Slot>& slots_;
    Rules rules_;
    bool reading_family_ = false;
    std::string naming_;  // the set being defined in a family file
    std::vector<Form> default_forms_;
    std::map<std::string, std::vector<Form>> namings_;
    std::map<std::string, std::string> defaults_;  // a family file's @default lines
    std::vector<Column> columns_;
    std::vector<Function> functions_;
    int rows_ = 0;

    void read() {
        std::ifstream in(path_, std::ios::binary);
        if (!in) die(path_, "cannot open");
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            std::string where = path_ + ":" + std::to_string(number);
            check_bytes(line, where);
            size_t hash = line.find('#');
            if (hash != std::string::npos) line.erase(hash);
            line = trim(line);
            if (line.empty()) continue;
            if (line[0] == '@') directive(line, where);
            else if (line[0] == '|') row(line, where, number);
            else die(where, "neither a directive, a row nor a comment: " + line);
        }
        if (!reading_family_ && rows_ == 0)
            die(path_ + ":" + std::to_string(std::max(number, 1)), "a table without rows");
    }

    std::vector<Form>& forms_in_definition() {
        if (!reading_family_) return rules_.forms;
        return naming_.empty() ? default_forms_ : namings_[naming_];
    }

    Form parse_form(const std::vector<std::string>& parts, const std::string& where) {
        if (parts.size() < 5 || parts[3] != "=") die(where, "@form NAME BACKEND = NAMES... [attribute=value...]");
        Form form;
        form.name = parts[1];
        form.backend = parts[2];
        for (auto it = parts.begin() + 4; it != parts.end(); ++it) {
            // An attribute is a lower-case word, "=" and its value.
            size_t eq = it->find('=');
            std::string key = eq == std::string::npos ? "" : it->substr(0, eq);
            if (!std::all_of(key.begin(), key.end(), [](char c) { return c >= 'a' && c <= 'z'; })) key.clear();
            std::string value = eq == std::string::npos ? "" : it->substr(eq + 1);
            if (key == "resolver") form.resolver = check_resolver(value, where);
            else if (key == "fail") form.fail = check_fail(value, where);
            else if (key == "template") form.kind = find_kind(value, where);
            else if (key == "slot") form.slot_group = value;
            else if (key == "spelling") form.spelling = check_spelling(value, where);
            else if (key == "if") form.condition = lower(value);
            else if (!key.empty())
                die(where, "unknown form attribute " + key + " (resolver, fail, template, slot, spelling, if)");
            else form.names.push_back(*it);
        }
        if (form.names.empty()) die(where, "a form needs names");
        form.where = where;
        if (form.backend != "=") collect_columns(form.backend, form.columns, where);
        for (const std::string& pattern : form.names) collect_columns(pattern, form.columns, where);
        if (!form.condition.empty()) form.columns.insert(form.condition);
        return form;
    }

    void directive(const std::string& line, const std::string& where) {
        std::vector<std::string> parts = words_of(line);
        const std::string& key = parts[0];
        auto argument = [&]() -> const std::string& {
            if (parts.size() != 2) die(where, key + " takes one word");
            return parts[1];
        };
        if (key == "@template") {
            rules_.kind = find_kind(argument(), where);
        } else if (key == "@fail") {
            rules_.fail = check_fail(argument(), where);
        } else if (key == "@resolver") {
            rules_.resolver = check_resolver(argument(), where);
        } else if (key == "@form") {
            // A form of a name already given replaces it in place.
            Form form = parse_form(parts, where);
            std::vector<Form>& forms = forms_in_definition();
            auto same = std::find_if(forms.begin(), forms.end(), [&](const Form& f) { return f.name == form.name; });
            if (same != forms.end()) *same = form;
            else forms.push_back(form);
        } else if (key == "@noforms") {
            if (parts.size() != 1) die(where, "@noforms takes nothing");
            forms_in_definition().clear();
        } else if (key == "@naming") {
            const std::string& name = argument();
            if (reading_family_) {
                if (namings_.count(name)) die(where, "naming " + name + " defined twice");
                naming_ = name;
                namings_[name];
            } else {
                if (!family_ || !family_->namings.count(name))
                    die(where, "no naming " + name + " in the family rule file");
                rules_.forms = family_->namings.at(name);
            }
        } else if (key == "@default") {
            if (!reading_family_) die(where, "@default belongs in the family rule file");
            if (parts.size() < 3) die(where, "@default COLUMN VALUE");
            std::string column = lower(parts[1]);
            if (defaults_.count(column)) die(where, "a second default for column " + column);
            // The value is the rest of the line after the column's name.
            size_t after_key = line.find_first_of(" ", key.size());
            size_t column_start = line.find_first_not_of(" ", after_key);
            defaults_[column] = trim(line.substr(line.find(' ', column_start) + 1));
        } else if (key == "@columns") {
            if (reading_family_) die(where, "a family rule file has no rows");
            columns_.clear();
            for (std::string name : split(line.substr(key.size()), '|')) {
                if (name.empty()) continue;
                Column column;
                if (name.front() == '[') {
                    if (name.back() != ']') die(where, "unclosed [ in column " + name);
                    column.role = Role::reader;
                    name = trim(name.substr(1, name.size() - 2));
                } else if (name.front() == '=') {
                    column.role = Role::check;
                    name = trim(name.substr(1));
                } else if (name.front() == '*') {
                    column.role = Role::expanding;
                    name = trim(name.substr(1));
                }
                if (name.empty()) die(where, "an empty column name");
                column.name = lower(name);
                for (const Column& other : columns_) {
                    if (other.name == column.name) die(where, "column " + column.name + " given twice");
                    if (other.role == Role::expanding && column.role == Role::expanding)
                        die(where, "one expanding column at most");
                }
                columns_.push_back(column);
            }
        } else {
            die(where, "unknown directive " + key +
                           " (@template, @resolver, @fail, @form, @noforms, @naming, @default, @columns)");
        }
    }

    // A table's column, or the family's default for it.
    bool has_column(const std::string& name) const {
        bool own = std::any_of(columns_.begin(), columns_.end(), [&](const Column& column) {
            return column.name == name && (column.role == Role::working || column.role == Role::expanding);
        });
        return own || (family_ && family_->defaults.count(name));
    }

    // Every working column of the table must be read by the generator (by
    // the kinds in play, by the forms, or as the row's names), and every
    // column they read must be there: each entry of `required` lists the
    // names one column may have. A reader-only column may not stand in for
    // one that is read.
    void check_columns(const std::set<std::string>& accepted, const std::vector<std::vector<std::string>>& required,
                       const std::set<std::string>& kind_set, const std::string& where) {
        std::string kinds = join(std::vector<std::string>(kind_set.begin(), kind_set.end()), "/");
        for (const Column& column : columns_) {
            if (column.role != Role::working) continue;
            if (!accepted.count(column.name))
                die(where, "unknown column " + column.name + " for template " + kinds + " (it reads " +
                               join(std::vector<std::string>(accepted.begin(), accepted.end()), ", ") +
                               "; a column only for readers is written [" + column.name + "])");
        }
        for (const std::vector<std::string>& names : required) {
            auto own = [&](const std::string& name, Role role) {
                return std::any_of(columns_.begin(), columns_.end(),
                                   [&](const Column& column) { return column.name == name && column.role == role; });
            };
            bool given = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
                return own(name, Role::working) || own(name, Role::expanding);
            });
            // A reader-only column may not leave a column that is read to
            // the family's default.
            for (const std::string& name : names)
                if (!given && own(name, Role::reader))
                    die(where, "column " + name + " is read by template " + kinds + ": write it " + name +
                                   ", not [" + name + "]");
            if (std::any_of(names.begin(), names.end(), [&](const std::string& name) { return has_column(name); }))
                continue;
            die(where, "missing column " + join(names, " or ") + " for template " + kinds +
                           " (a table gives it, or its family rule file with @default " + names[0] + " VALUE)");
        }
    }

    // Gives the function its slots: those of its slot group in this row when
    // the group has them already, else new ones named after the function.
    void give_slots(Function& function, std::map<std::string, std::vector<size_t>>& groups, const std::string& group) {
        const std::vector<std::string>& suffixes = function.kind->slot_suffixes;
        if (!group.empty()) {
            auto it = groups.find(group);
            if (it != groups.end()) {
                const Slot& first = slots_[it->second.front()];
                if (it->second.size() != suffixes.size() || first.backend != function.backend ||
                    first.resolver != function.resolver)
                    die(path_ + ":" + std::to_string(function.line),
                        "the forms of slot group " + group + " differ in their slots, back-end name or resolver");
                function.slots = it->second;
                return;
            }
        }
        for (const std::string& suffix : suffixes) {
            slots_.push_back({"wox_slot__" + function.names[0] + suffix, "wox_name__" + function.names[0] + suffix,
                              function.backend, function.resolver});
            function.slots.push_back(slots_.size() - 1);
        }
        if (!group.empty()) groups[group] = function.slots;
    }

    // Checks the function against every check column its kind derives and
    // notes those columns in `checked`.
    void check_derived(const Function& function, const Row& row, std::set<std::string>& checked) {
        for (const Column& column : columns_) {
            if (column.role != Role::check) continue;
            std::optional<std::string> value = function.kind->derived(function, column.name);
            if (!value) continue;
            checked.insert(column.name);
            // Compared as a comma-separated list with single blanks.
            std::vector<std::string> items;
            for (const std::string& item : split(row.get(column.name), ','))
                if (!item.empty() && item != "-") items.push_back(join(words_of(item), " "));
            std::string written = items.empty() ? "-" : join(items, ", ");
            if (written != *value)
                die(row.where, function.names[0] + ": =" + column.name + " says " + written + ", the entry has " +
                                   *value);
        }
    }

    void row(const std::string& line, const std::string& where, int number) {
        if (reading_family_) die(where, "a family rule file has no rows");
        if (columns_.empty()) die(where, "row before @columns");
        std::string body = trim(line);
        if (body.size() < 2 || body.back() != '|') die(where, "a row ends with |");
        ++rows_;
        body = body.substr(1, body.size() - 2);
        std::vector<std::string> cells_list = split(body, '|');
        // getline drops a last empty field: "| a |  |" has two cells.
        if (!body.empty() && trim(body).back() == '|') cells_list.push_back("");
        if (cells_list.size() != columns_.size())
            die(where, "expected " + std::to_string(columns_.size()) + " cells, found " +
                           std::to_string(cells_list.size()));
        std::map<std::string, std::string> cells;
        if (family_) cells = family_->defaults;
        for (size_t i = 0; i < columns_.size(); ++i)
            if (columns_[i].role != Role::reader) cells[columns_[i].name] = cells_list[i];
        Row row{cells, where};

        bool named = cells.count("names") != 0;
        if (named == (cells.count("routines") != 0)) die(where, "a row has either names or routines");

        // The functions of the row, with their kinds, before the kinds read
        // their columns.
        struct Planned {
            Function function;
            std::string group;
            std::map<std::string, std::string> cells;  // the row as this function reads it
        };
        std::vector<Planned> planned;
        std::set<std::string> accepted;
        std::vector<std::vector<std::string>> required;
        std::set<std::string> kinds;
        auto take_kind = [&](const Kind* kind) {
            kinds.insert(kind->name);
            for (const std::vector<std::string>& names : kind->columns) {
                accepted.insert(names.begin(), names.end());
                required.push_back(names);
            }
        };
        auto take_generic = [&](const std::string& column) {
            accepted.insert(column);
            required.push_back({column});
        };
        auto start = [&](const Kind* kind, const std::string& resolver, const std::string& fail) {
            Function function;
            function.kind = kind;
            function.resolver = resolver;
            function.fail = fail;
            function.table = path_;
            function.line = number;
            return function;
        };

        if (named) {
            if (std::any_of(columns_.begin(), columns_.end(),
                            [](const Column& column) { return column.role == Role::expanding; }))
                die(where, "an expanding column expands routines, not names");
            take_generic("names");
            take_kind(rules_.kind);
            if (!rules_.kind->slot_suffixes.empty()) take_generic("backend");
            check_columns(accepted, required, kinds, where);
            Function function = start(rules_.kind, rules_.resolver, rules_.fail);
            function.names = names_of(cells["names"], where, "names");
            if (function.names.empty()) die(where, "a row without names");
            if (!rules_.kind->slot_suffixes.empty()) {
                std::string backend = row.get("backend");
                if (backend.empty()) die(where, "an empty backend cell (= for the first name)");
                function.backend = backend == "=" ? function.names[0] : backend;
            }
            planned.push_back({function, "", cells});
        } else {
            take_generic("routines");
            take_generic("forms");
            if (rules_.forms.empty()) die(where, "routines given but no @form");
            check_slot_groups(rules_.forms);
            // The table's forms read their columns in every row, whichever
            // forms the row selects.
            for (const Form& form : rules_.forms) {
                for (const std::string& column : form.columns) {
                    auto it = std::find_if(columns_.begin(), columns_.end(),
                                           [&](const Column& c) { return c.name == column; });
                    if (it != columns_.end() && it->role != Role::working && it->role != Role::expanding)
                        die(where, "form " + form.name + " reads column " + column + ", which is not a working column");
                    if (!has_column(column))
                        die(where, "form " + form.name + " (" + form.where + ") reads column " + column +
                                       ", which the table does not have");
                }
                accepted.insert(form.columns.begin(), form.columns.end());
                take_kind(form.kind ? form.kind : rules_.kind);
            }
            check_columns(accepted, required, kinds, where);
            std::vector<std::string> wanted = list_of(row.get("forms"));
            if (wanted.empty()) die(where, "an empty forms cell (all for every form)");
            bool all = wanted.size() == 1 && wanted[0] == "all";
            for (const std::string& name : wanted) {
                if (name == "all" && !all) die(where, "all stands alone in a forms cell");
                if (name == "all") continue;
                if (std::none_of(rules_.forms.begin(), rules_.forms.end(),
                                 [&](const Form& form) { return form.name == name; }))
                    die(where, "unknown form " + name);
            }
            std::vector<std::string> routines = names_of(cells["routines"], where, "routines");
            if (routines.empty()) die(where, "a row without routines");
            for (const auto& [routine, own_cells] : expand_routines(routines, cells, where)) {
                Row own{own_cells, where};
                for (const Form& form : rules_.forms) {
                    if (!all && std::find(wanted.begin(), wanted.end(), form.name) == wanted.end()) continue;
                    if (!form.condition.empty()) {
                        std::string answer = lower(own.get(form.condition));
                        if (answer != "yes" && answer != "no")
                            die(where, "form " + form.name + " applies where " + form.condition +
                                           " says yes or no, not \"" + answer + "\"");
                        if (answer == "no") continue;
                    }
                    const Kind* kind = form.kind ? form.kind : rules_.kind;
                    Function function = start(kind, form.resolver.empty() ? rules_.resolver : form.resolver,
                                              form.fail.empty() ? rules_.fail : form.fail);
                    function.spelling = form.spelling;
                    for (const std::string& pattern : form.names) function.names.push_back(expand(pattern, routine, own));
                    function.backend =
                        form.backend == "=" ? function.names.at(0) : expand(form.backend, routine, own);
                    // Slot groups hold within one routine of the row.
                    planned.push_back(
                        {function, form.slot_group.empty() ? "" : routine + "/" + form.slot_group, own_cells});
                }
            }
        }

        std::map<std::string, std::vector<size_t>> groups;
        std::set<std::string> checked;
        for (Planned& plan : planned) {
            Function& function = plan.function;
            function.kind->read(function, Row{plan.cells, where});
            // A kind without a slot calls the function its form's back-end
            // pattern names, if any.
            if (function.kind->slot_suffixes.empty()) {
                if (function.backend != function.names[0]) function.callee = function.backend;
                function.backend.clear();
            }
            give_slots(function, groups, plan.group);
            check_derived(function, Row{plan.cells, where}, checked);
            functions_.push_back(std::move(function));
        }
        for (const Column& column : columns_)
            if (column.role == Role::check && !checked.count(column.name))
                die(where, "no template of the row derives " + column.name + " to check =" + column.name + " against");
    }

    // The routines of a row with the cells each reads. With an expanding
    // column, every routine stands once for each element of that column's
    // list, as <element>_<routine> (the routine itself for the element
    // none), and reads the element as the column's cell.
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> expand_routines(
        const std::vector<std::string>& routines, const std::map<std::string, std::string>& cells,
        const std::string& where) const {
        auto each = std::find_if(columns_.begin(), columns_.end(),
                                 [](const Column& column) { return column.role == Role::expanding; });
        std::vector<std::pair<std::string, std::map<std::string, std::string>>> out;
        for (const std::string& routine : routines) {
            if (each == columns_.end()) {
                out.emplace_back(routine, cells);
                continue;
            }
            std::vector<std::string> elements = names_of(cells.at(each->name), where, each->name);
            if (elements.empty()) die(where, "an empty " + each->name + " list");
            for (const std::string& element : elements) {
                std::map<std::string, std::string> own = cells;
                own[each->name] = element;
                out.emplace_back(element == "none" ? routine : element + "_" + routine, own);
            }
        }
        return out;
    }
};

// ------------------------------------------------------------------ output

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

std::string stub_text(const std::vector<Function>& functions, const std::vector<Slot>& slots) {
    std::ostringstream out;
    out << "/* Generated by wox_gen from the entry tables; do not edit. */\n"
        << "#include \"wox_slot_macros.h\"\n";
    std::set<std::string> headers;
    for (const Function& function : functions)
        if (function.kind->header && headers.insert(function.kind->header).second)
            out << "#include \"" << function.kind->header << "\"\n";
    out << "\n";
    std::set<size_t> written;
    for (const Function& function : functions) {
        if (!function.kind->emit) continue;
        std::vector<const Slot*> own;
        for (size_t index : function.slots) {
            const Slot& slot = slots[index];
            own.push_back(&slot);
            if (!written.insert(index).second) continue;
            out << "        WOX_SLOT " << slot.label << "\n"
                << "        WOX_BACKEND_NAME " << slot.name_label << ", " << slot.backend << "\n";
        }
        function.kind->emit(out, function, own);
        for (size_t i = 1; i < function.names.size(); ++i)
            out << "        WOX_ALIAS " << function.names[0] << ", " << function.names[i] << "\n";
        out << "\n";
    }
    out << "        .section .note.GNU-stack,\"\",@progbits\n";
    return out.str();
}

// The fixture: one line per function, the columns named in its header.
std::string fixture_text(const std::vector<Function>& functions, const std::vector<Slot>& slots) {
    auto cell = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
    std::ostringstream tsv;
    tsv << "# function\taliases\ttemplate\tslots\tbackend\tresolver\twords\tappended\twidened\tfail\tresult\t"
           "source\tcallee\tparams\tfamily\n";
    for (const Function& function : functions) {
        std::vector<std::string> aliases(function.names.begin() + 1, function.names.end());
        std::vector<std::string> labels;
        for (size_t index : function.slots) labels.push_back(slots[index].label);
        bool slotted = !function.slots.empty();
        tsv << function.names[0] << '\t' << cell(join(aliases, ",")) << '\t' << function.kind->name << '\t'
            << cell(join(labels, ",")) << '\t' << cell(function.backend) << '\t'
            << (slotted ? function.resolver : "-") << '\t' << function.words << '\t'
            << cell(join_numbers(function.appended, ",")) << '\t' << cell(join_numbers(function.widened, ","))
            << '\t' << (slotted ? function.fail : "-") << '\t' << cell(function.result) << '\t'
            << cell(function.source) << '\t' << cell(function.callee) << '\t' << cell(function.params) << '\t'
            << function.family << '\n';
    }
    return tsv.str();
}

// What a kind reads beyond the common fields, as key=value words.
std::string abi_params(const Function& function) {
    if (function.params.empty()) return "";
    if (function.kind->name == "adapter") {
        std::vector<std::string> fields = adapter_fields(function);
        return "parameters=" + fields[0] + " precision=" + fields[1] + " width=" + fields[2];
    }
    if (function.kind->name == "width" || function.kind->name == "width_ref") return "parameters=" + function.params;
    std::string out;
    for (const std::string& field : words_of(function.params))
        out += (out.empty() ? "" : " ") + (field.back() == '=' ? field + "-" : field);
    return out;
}

// One family's ABI list: a line per function, sorted, holding everything
// that decides what its stub does. The committed copy is compared with it.
std::string abi_list_text(const std::string& family, const std::vector<const Function*>& functions,
                          const std::vector<Slot>& slots) {
    std::vector<std::string> lines;
    for (const Function* function : functions) {
        std::vector<std::string> fields = {function->names[0], function->kind->name};
        auto add = [&](const std::string& key, const std::string& value) {
            if (!value.empty()) fields.push_back(key + "=" + value);
        };
        add("aliases", join(std::vector<std::string>(function->names.begin() + 1, function->names.end()), ","));
        std::vector<std::string> own;
        for (size_t index : function->slots)
            own.push_back(slots[index].label + ":" + slots[index].backend + "@" + slots[index].resolver);
        add("slots", join(own, ","));
        if (!function->slots.empty()) add("fail", function->fail);
        // How the stub passes the call on, where its kind lets that vary.
        if (auto form = function->kind->derived(*function, "form")) add("form", *form);
        if (auto form = function->kind->derived(*function, "adapter")) add("form", *form);
        if (function->words >= 0) add("words", std::to_string(function->words));
        add("appended", join_numbers(function->appended, ","));
        add("widened", join_numbers(function->widened, ","));
        std::string params = abi_params(*function);
        if (!params.empty()) fields.push_back(params);
        add("result", function->result);
        add("callee", function->callee);
        add("source", function->source);
        lines.push_back(join(fields, " "));
    }
    std::sort(lines.begin(), lines.end());
    std::string text = "# ABI list of the " + family +
                       " entries, written by wox_gen from the tables: one line per function.\n"
                       "# After an intended change: bash scripts/update_abi.sh, then review the diff.\n";
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path source, out_dir;
    std::vector<fs::path> tables;
    bool reading_tables = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--source" && i + 1 < argc) source = argv[++i], reading_tables = false;
        else if (arg == "--out" && i + 1 < argc) out_dir = argv[++i], reading_tables = false;
        else if (arg == "--tables") reading_tables = true;
        else if (reading_tables) tables.push_back(arg);
        else die("arguments", "unexpected " + arg);
    }
    if (source.empty() || out_dir.empty()) die("arguments", "--source DIR --out DIR --tables TABLE... required");
    fs::create_directories(out_dir);

    // Family rule files first: each governs the tables of its directory.
    std::map<fs::path, Family> families;
    std::vector<Slot> slots;
    for (const fs::path& table : tables)
        if (table.filename() == "family.tbl")
            families[table.parent_path()] = TableReader(table.string(), nullptr, slots).read_family();

    std::vector<Function> all;
    for (const fs::path& table : tables) {
        if (table.filename() == "family.tbl") continue;
        auto family = families.find(table.parent_path());
        TableReader reader(table.string(), family == families.end() ? nullptr : &family->second, slots);
        std::vector<Function> functions = reader.read_table();
        for (Function& function : functions) {
            function.family = table.parent_path().filename().string();
            function.directory = fs::relative(table.parent_path(), source);
        }
        write_file(out_dir / stub_file_name(source, table), stub_text(functions, slots));
        all.insert(all.end(), std::make_move_iterator(functions.begin()), std::make_move_iterator(functions.end()));
    }

    // Every exported name once.
    std::map<std::string, std::string> owner;
    for (const Function& function : all) {
        std::string where = function.table + ":" + std::to_string(function.line);
        for (const std::string& name : function.names) {
            if (!is_identifier(name)) die(where, "bad name " + name);
            if (!owner.emplace(name, where).second) die(where, "name " + name + " already defined at " + owner[name]);
        }
        if (!function.slots.empty() && !is_identifier(function.backend))
            die(where, "bad back-end name " + function.backend);
    }

    std::ostringstream map, names;
    map << "/* Generated by wox_gen; the library exports exactly these names. */\n{\n  global:\n";
    for (const auto& [name, where] : owner) {
        map << "    " << name << ";\n";
        names << name << "\n";
    }
    map << "  local:\n    *;\n};\n";
    write_file(out_dir / "libwox_rt.map", map.str());
    write_file(out_dir / "exports.txt", names.str());
    write_file(out_dir / "entries.tsv", fixture_text(all, slots));

    // The ABI list of each family, at the place of the committed one.
    std::map<fs::path, std::vector<const Function*>> by_directory;
    for (const Function& function : all) by_directory[function.directory].push_back(&function);
    for (const auto& [directory, functions] : by_directory) {
        fs::path list = out_dir / "abilist" / directory / (functions.front()->family + ".abilist");
        fs::create_directories(list.parent_path());
        write_file(list, abi_list_text(functions.front()->family, functions, slots));
    }
    return 0;
}
