// The kinds whose stubs pass their arguments on: host (as received, by a
// tail jump), fortran and call (argument words, then appended values; or
// argument words sign-extended from 32 bits), and export (no stub: a name
// defined by hand-written code).
#include <algorithm>

#include "kind_parts.h"
#include "text.h"

namespace wox_gen {

namespace {

const TransferWords kJumpOrCall = {"jump", "call", "form"};

// ---- host
void read_host(Function& function, const Row& row) { function.result = result_of(row); }

void write_host(std::ostream& out, const Function& function, const std::vector<const Slot*>& slots) {
    out << stub_head(function.kind->macro, function, *slots[0]) << ", " << function.fail << "\n";
}

// ---- fortran and call: n explicit argument words, then appended values (a
// batch zero, one hidden length 1 per CHARACTER argument); fortran rows may
// instead pass on argument words sign-extended from their low 32 bits.
void read_words(Function& function, const Row& row) {
    bool has_n = row.has("n"), has_words = row.has("words");
    if (has_n == has_words) die(row.where, "a " + function.kind->name + " row needs exactly one of n and words");
    function.words = parse_int(row.get(has_n ? "n" : "words"), row.where, has_n ? "n" : "words");
    if (function.words < 0) die(row.where, "a negative argument count");
}

// The batch zero, then one hidden length 1 per CHARACTER argument: k counts
// them where they are not named in chars; with both, the two agree.
void read_appended(Function& function, const Row& row) {
    std::string batch = lower(row.get("batch"));
    if (batch == "yes") function.appended.push_back(0);
    else if (!batch.empty() && batch != "-" && batch != "no") die(row.where, "batch is yes, no or -");
    size_t named = list_of(row.get("chars")).size();
    int count = static_cast<int>(named);
    if (row.has("k")) {
        count = parse_int(row.get("k"), row.where, "k");
        if (count < 0 || (row.has("chars") && static_cast<size_t>(count) != named))
            die(row.where, "k must be a count that agrees with chars");
    }
    function.appended.insert(function.appended.end(), count, 1);
}

// The words named in the column widen (a name the tables, the fixture and
// the ABI lists keep: widened).
void read_sign_extended(Function& function, const Row& row) {
    for (const std::string& position : list_of(row.get("widen"))) {
        int value = parse_int(position, row.where, "widen");
        if (value < 1 || value > function.words) die(row.where, "widen names argument words of the row");
        function.sign_extended.push_back(value);
    }
    if (!function.sign_extended.empty() && !function.appended.empty())
        die(row.where, "widen is for rows that append nothing");
}

void read_argument_words(Function& function, const Row& row) {
    function.result = result_of(row);
    read_words(function, row);
    read_appended(function, row);
    read_sign_extended(function, row);
}

// The jump form when nothing is appended or every appended value lands in
// a register, and when every word sign-extended is a register.
Transfer argument_words_transfer(const Function& function) {
    if (!function.sign_extended.empty()) return function.words > 6 ? Transfer::call : Transfer::jump;
    int appended = static_cast<int>(function.appended.size());
    return appended != 0 && function.words + appended > 6 ? Transfer::call : Transfer::jump;
}

Transfer always_call(const Function&) { return Transfer::call; }

std::string derived_appended(const Function& function) {
    return function.appended.empty() ? "-" : join_numbers(function.appended, ", ");
}

// Where the batch zero lands: the argument word after the explicit ones.
std::string derived_zero_in(const Function& function) {
    if (function.appended.empty() || function.appended[0] != 0) return "-";
    int position = function.words + 1;
    return position <= 6 ? "register " + std::to_string(position) : "stack slot " + std::to_string(position - 6);
}

std::string derived_hidden(const Function& function) {
    return std::to_string(std::count(function.appended.begin(), function.appended.end(), 1));
}

const std::vector<Derived> kArgumentWordsDerived = {
    {"appended", derived_appended}, {"zero in", derived_zero_in}, {"hidden", derived_hidden}};

void write_argument_words(std::ostream& out, const Function& function, const std::vector<const Slot*>& slots) {
    bool sign_extends = !function.sign_extended.empty();
    const char* macro = sign_extends ? "WOX_SIGN_EXTENDING_STUB" : function.kind->macro;
    out << stub_head(macro, function, *slots[0]) << ", " << function.fail << ", "
        << function.kind->transfer_words->word(*function.transfer) << ", " << function.words;
    for (int value : sign_extends ? function.sign_extended : function.appended) out << ", " << value;
    out << "\n";
}

// ---- export
void read_export(Function& function, const Row& row) {
    function.source = row.get("source");
    if (function.source.empty() || function.source == "-") die(row.where, "an export row names its source file");
}

}  // namespace

std::vector<Kind> passing_kinds() {
    return {
        {.name = "host",
         .slot_suffixes = {""},
         .columns = {{"result"}},
         .read = read_host,
         .macro = "WOX_HOST_STUB",
         .macro_file = "wox_pass_macros.h",
         .write = write_host},
        {.name = "fortran",
         .slot_suffixes = {""},
         .columns = {{"result"}, {"n", "words"}, {"batch"}, {"k", "chars"}, {"widen"}},
         .read = read_argument_words,
         .derived = kArgumentWordsDerived,
         .decide_transfer = argument_words_transfer,
         .transfer_words = &kJumpOrCall,
         .macro = "WOX_FORTRAN_STUB",
         .macro_file = "wox_pass_macros.h",
         .write = write_argument_words},
        // As fortran, always in the call form (batch Fortran stubs,
        // call-through stubs).
        {.name = "call",
         .slot_suffixes = {""},
         .columns = {{"result"}, {"n", "words"}, {"batch"}, {"k", "chars"}},
         .read = read_argument_words,
         .derived = kArgumentWordsDerived,
         .decide_transfer = always_call,
         .transfer_words = &kJumpOrCall,
         .macro = "WOX_FORTRAN_STUB",
         .macro_file = "wox_pass_macros.h",
         .write = write_argument_words},
        {.name = "export", .slot_suffixes = {}, .columns = {{"source"}}, .read = read_export},
    };
}

}  // namespace wox_gen
