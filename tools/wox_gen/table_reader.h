// The table reader: a family rule file into the family's rules, a table
// into its functions (entries/README.md describes the grammar).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kinds.h"
#include "model.h"

namespace wox_gen {

// One name form: a back-end name pattern and the exported name patterns of
// one function per routine, with the attributes that differ from the table.
struct Form {
    std::string name;
    std::string backend;
    std::vector<std::string> names;
    const Kind* kind = nullptr;     // null: the table's
    std::string resolver;           // empty: the table's
    std::string fail;               // empty: the table's
    std::string slot_group;         // forms of one row and group share their slots
    std::string spelling;           // c, f or f64, for kinds that read it
    std::string condition;          // a column: the form applies where it reads yes
    std::set<std::string> columns;  // row columns its patterns or condition read
    std::string where;              // the file and line that define it
};

// Forms in the order they were given, found by name: a form of a name
// already given replaces it in place.
class FormSet {
public:
    void put(Form form);
    void clear();
    bool empty() const { return forms_.empty(); }
    const Form& operator[](size_t position) const { return forms_[position]; }
    std::vector<Form>::const_iterator begin() const { return forms_.begin(); }
    std::vector<Form>::const_iterator end() const { return forms_.end(); }
    // The place of the form of that name; none when there is no such form.
    std::optional<size_t> position(const std::string& name) const;

private:
    std::vector<Form> forms_;
    std::map<std::string, size_t> positions_;
};

// What a table inherits from its family rule file and may change.
struct Rules {
    const Kind* kind = &default_kind();
    std::string resolver = "host";
    std::string fail = "exit";
    FormSet forms;
};

struct Family {
    Rules base;
    std::map<std::string, FormSet> namings;
    // @default COLUMN VALUE: the cell of a column its tables do not have.
    std::map<std::string, std::string> defaults;
};

// An expanding column is a working column whose cell is a list: the row
// stands for each routine once per element, named <element>_<routine>, or
// with the routine as written where the forms place the element ({col}).
enum class Role { working, reader, check, expanding };

struct Column {
    std::string name;
    Role role = Role::working;
};

class TableReader {
public:
    // Slots of new functions are appended to `slots`, shared by every table.
    TableReader(std::string path, const Family* family, std::vector<Slot>& slots);

    // A family rule file: directives only; @naming NAME opens a named set
    // of forms that tables select with @naming NAME.
    Family read_family();
    std::vector<Function> read_table();

private:
    // A function of a row, before its kind reads its columns.
    struct Planned {
        Function function;
        std::string group;    // its slot group within the row, if any
        std::string element;  // the element of the expanding column it reads, if any
    };

    // A routine of a row once expanded: its name, the key under which its
    // forms' slot groups join (the routine, and the element the forms
    // place) and the element of the expanding column it reads, if any.
    struct Expanded {
        std::string routine;
        std::string unit;
        std::string element;
    };

    // The columns the kinds and forms of a row read.
    struct ColumnsRead {
        std::set<std::string> accepted;
        // Each entry lists the names under which one required column may be given.
        std::vector<std::vector<std::string>> required;
        std::set<std::string> kinds;
        void take_kind(const Kind& kind);
        void take_generic(const std::string& column);
    };

    std::string path_;
    const Family* family_;
    std::vector<Slot>& slots_;
    Rules rules_;
    bool reading_family_ = false;
    std::string naming_;  // the set being defined in a family file
    FormSet default_forms_;
    std::map<std::string, FormSet> namings_;
    std::map<std::string, std::string> defaults_;  // a family file's @default lines
    std::vector<Column> columns_;
    std::map<std::string, size_t> column_positions_;
    std::optional<size_t> expanding_;  // the position of the expanding column
    std::vector<Function> functions_;
    int rows_ = 0;
    // The checks of a row that only the directives before it decide, done
    // at the first row after a directive: a named row's columns; a routine
    // row's forms and columns, and whether its forms place the expanding
    // column's element.
    bool named_rows_checked_ = false;
    bool routine_rows_checked_ = false;
    std::optional<bool> forms_place_;

    void read();

    // Directives.
    void directive(const std::string& line, const std::string& where);
    FormSet& forms_in_definition();
    Form parse_form(const std::vector<std::string>& parts, const std::string& where);
    void add_form(const std::vector<std::string>& parts, const std::string& where);
    void select_naming(const std::string& name, const std::string& where);
    void add_default(const std::vector<std::string>& parts, const std::string& line, const std::string& where);
    void set_columns(const std::string& names, const std::string& where);

    // Rows.
    void row(const std::string& line, const std::string& where, int number);
    std::map<std::string, std::string> cells_of(const std::string& line, const std::string& where) const;
    Row row_of(const std::map<std::string, std::string>& cells, const std::string& where,
               const std::string& element) const;
    std::vector<Planned> plan_named_row(const Row& row, int number);
    std::vector<Planned> plan_routine_row(const Row& row, int number);
    void check_form_columns(ColumnsRead& read, const std::string& where) const;
    std::vector<const Form*> selected_forms(const Row& row) const;
    bool applies(const Form& form, const Row& row) const;
    std::vector<Expanded> expand_routines(const std::vector<std::string>& routines, const Row& row);
    bool forms_place(const std::string& column, const std::string& where);
    Function start(const Kind& kind, const std::string& resolver, const std::string& fail, int number) const;
    void finish_row(std::vector<Planned>& planned, const std::map<std::string, std::string>& cells,
                    const std::string& where);

    // Columns, slots and checks.
    bool has_column(const std::string& name) const;
    bool own_column(const std::string& name, Role role) const;
    void check_columns(const ColumnsRead& read, const std::string& where) const;
    void give_slots(Function& function, std::map<std::string, std::vector<size_t>>& groups,
                    const std::string& group);
    void check_derived(const Function& function, const Row& row, std::set<std::string>& checked) const;
};

}  // namespace wox_gen
