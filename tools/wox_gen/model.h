// The generator's model: slots, functions and their kinds' parameters, the
// cells of a table row, and the template kinds.
//
// A slot is one process-wide pointer with a back-end name and a resolver; a
// function is one entry point with a template kind, its exported names (the
// first is the symbol, the others aliases of it) and zero or more slots.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace wox_gen {

struct Slot {
    std::string label;       // the slot word
    std::string name_label;  // its back-end name string
    std::string backend;
    std::string resolver;  // host | sycl:N | cdft | cdft_core
};

// How a stub passes the call on, where its kind lets that vary: by a tail
// jump on the caller's own arguments, or by a call with a frame and an
// argument area of its own.
enum class Transfer { jump, call };

// Argument kinds are letters of one alphabet (entries/README.md): lower
// case in a read list, upper case in parameter kinds.
//
// The parameters of the kinds with a read list: the C entry's parameters,
// one letter each (nhqisdcza), how the form's arguments arrive (c, f, f64)
// and, for the result-extending kind, how the 32-bit result is extended.
struct ReadListParams {
    enum class Extension { none, zero, sign };
    std::string letters;
    std::string spelling;
    Extension extension = Extension::none;
};

// An adapter's C entry: its parameter kinds in order (C D E P S W), the
// precision of an S (s, d, c, z or none), and whether the adapter is the
// ILP64 one (its W always 8 bytes).
struct AdapterParams {
    std::string kinds;
    std::string precision;
    bool ilp64 = false;
};

// A width-dispatch entry's parameter kinds in order (A H I N P).
struct WidthParams {
    std::string parameters;
};

// What a kind reads beyond the fields every function has.
using KindParams = std::variant<std::monostate, ReadListParams, AdapterParams, WidthParams>;

struct Kind;

struct Function {
    const Kind* kind = nullptr;
    std::vector<std::string> names;  // the first is the symbol, the others aliases
    std::string backend;             // back-end name of its slots
    std::string resolver;
    std::string fail;  // exit | silent
    std::vector<size_t> slots;
    std::string result;
    int words = -1;                  // argument words passed on (Fortran, call and width kinds)
    std::vector<int> appended;       // batch zero, hidden lengths
    std::vector<int> sign_extended;  // argument words sign-extended from 32 bits
    std::string source;              // export kind: the source file that defines it
    std::string callee;              // kinds without a slot that call an entry: its name
    std::string spelling;            // its form's spelling= attribute, for kinds that read it
    KindParams params;
    std::optional<Transfer> transfer;  // decided once, for kinds whose form varies
    std::string table;
    std::string family;                // the directory of its table: entries/<family>/ or runtime
    std::string directory;             // that directory, relative to the source tree
    int line = 0;
};

// The cells of one table row by column name, with the row's place. A row
// reads the family's defaults for the columns its table does not have, and,
// for one routine of a row with an expanding column, that routine's element
// as the column's cell. Rows refer to these rather than copy them, so that
// a row's work does not grow with every default and every cell again for
// each of its functions.
struct Row {
    const std::map<std::string, std::string>& cells;
    const std::string& where;
    const std::map<std::string, std::string>* defaults = nullptr;
    const std::string* expanding_column = nullptr;
    const std::string* element = nullptr;

    // The cell of a working column; empty when the table has no such column.
    std::string get(const std::string& column) const {
        const std::string* cell = find(column);
        return cell ? *cell : std::string();
    }
    bool has(const std::string& column) const { return find(column) != nullptr; }

private:
    const std::string* find(const std::string& column) const {
        if (expanding_column && column == *expanding_column) return element;
        if (auto it = cells.find(column); it != cells.end()) return &it->second;
        if (!defaults) return nullptr;
        auto it = defaults->find(column);
        return it == defaults->end() ? nullptr : &it->second;
    }
};

// The words a kind's stubs use for their two transfer forms, in the macro
// call, the check column and the ABI list, and the check column's name.
struct TransferWords {
    const char* jump;
    const char* call;
    const char* column;
    const char* word(Transfer transfer) const { return transfer == Transfer::jump ? jump : call; }
};

// A check column a kind derives: its name and the value for a function.
struct Derived {
    const char* column;
    std::string (*value)(const Function&);
};

// One template kind: the table's @template name, the slots of each of its
// functions (one label suffix each), the row columns it reads, how it reads
// them, what it derives for a table's check columns, how its stubs pass the
// call on, and the macro call it writes.
struct Kind {
    std::string name;
    std::vector<std::string> slot_suffixes = {};
    // The row columns it reads, every one required: each entry lists the
    // names under which that column may be given (n or words; k or chars).
    std::vector<std::vector<std::string>> columns = {};
    void (*read)(Function&, const Row&) = nullptr;
    std::vector<Derived> derived = {};
    // Null where the form never varies; else the decision, made once per
    // function, and its words.
    Transfer (*decide_transfer)(const Function&) = nullptr;
    const TransferWords* transfer_words = nullptr;
    // The assembly macro of its stubs and the macro file that holds it;
    // null for kinds whose functions are written by hand.
    const char* macro = nullptr;
    const char* macro_file = nullptr;
    void (*write)(std::ostream&, const Function&, const std::vector<const Slot*>&) = nullptr;
    // Its stubs receive every argument by reference (a Fortran form).
    bool by_reference = false;
};

}  // namespace wox_gen
