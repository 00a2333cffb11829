#include "table_reader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "text.h"

namespace wox_gen {

namespace {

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

// A slot group joins forms: one named by a single form is a misspelling.
void check_slot_groups(const FormSet& forms) {
    std::map<std::string, std::vector<const Form*>> groups;
    for (const Form& form : forms)
        if (!form.slot_group.empty()) groups[form.slot_group].push_back(&form);
    for (const auto& [group, members] : groups)
        if (members.size() == 1)
            die(members[0]->where, "slot group " + group + " is named by form " + members[0]->name +
                                       " alone; forms share slots by naming one group");
}

}  // namespace

void FormSet::put(Form form) {
    auto [it, added] = positions_.emplace(form.name, forms_.size());
    if (added) forms_.push_back(std::move(form));
    else forms_[it->second] = std::move(form);
}

void FormSet::clear() {
    forms_.clear();
    positions_.clear();
}

std::optional<size_t> FormSet::position(const std::string& name) const {
    auto it = positions_.find(name);
    if (it == positions_.end()) return std::nullopt;
    return it->second;
}

TableReader::TableReader(std::string path, const Family* family, std::vector<Slot>& slots)
    : path_(std::move(path)), family_(family), slots_(slots) {
    if (family_) rules_ = family_->base;
}

Family TableReader::read_family() {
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

std::vector<Function> TableReader::read_table() {
    read();
    return std::move(functions_);
}

void TableReader::read() {
    // Only a regular file: opening a FIFO would wait for a writer, and a
    // directory or a device is no table.
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path_, error);
    if (status.type() == std::filesystem::file_type::not_found) die(path_, "no such file");
    if (error) die(path_, "cannot open: " + error.message());
    if (!std::filesystem::is_regular_file(status)) die(path_, "not a regular file");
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
    if (in.bad()) die(path_, "cannot read");
    if (!reading_family_ && rows_ == 0) die(path_ + ":" + std::to_string(std::max(number, 1)), "a table without rows");
}

// ------------------------------------------------------------------ directives

void TableReader::directive(const std::string& line, const std::string& where) {
    named_rows_checked_ = routine_rows_checked_ = false;
    forms_place_.reset();
    std::vector<std::string> parts = words_of(line);
    const std::string& key = parts[0];
    auto argument = [&]() -> const std::string& {
        if (parts.size() != 2) die(where, key + " takes one word");
        return parts[1];
    };
    if (key == "@template") {
        rules_.kind = &find_kind(argument(), where);
    } else if (key == "@fail") {
        rules_.fail = check_fail(argument(), where);
    } else if (key == "@resolver") {
        rules_.resolver = check_resolver(argument(), where);
    } else if (key == "@form") {
        add_form(parts, where);
    } else if (key == "@noforms") {
        if (parts.size() != 1) die(where, "@noforms takes nothing");
        forms_in_definition().clear();
    } else if (key == "@naming") {
        select_naming(argument(), where);
    } else if (key == "@default") {
        add_default(parts, line, where);
    } else if (key == "@columns") {
        set_columns(line.substr(key.size()), where);
    } else {
        die(where, "unknown directive " + key +
                       " (@template, @resolver, @fail, @form, @noforms, @naming, @default, @columns)");
    }
}

FormSet& TableReader::forms_in_definition() {
    if (!reading_family_) return rules_.forms;
    return naming_.empty() ? default_forms_ : namings_[naming_];
}

Form TableReader::parse_form(const std::vector<std::string>& parts, const std::string& where) {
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
        else if (key == "template") form.kind = &find_kind(value, where);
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

void TableReader::add_form(const std::vector<std::string>& parts, const std::string& where) {
    forms_in_definition().put(parse_form(parts, where));
}

// In a family file: opens the named set; in a table: uses it.
void TableReader::select_naming(const std::string& name, const std::string& where) {
    if (reading_family_) {
        if (namings_.count(name)) die(where, "naming " + name + " defined twice");
        naming_ = name;
        namings_[name];
    } else {
        if (!family_ || !family_->namings.count(name)) die(where, "no naming " + name + " in the family rule file");
        rules_.forms = family_->namings.at(name);
    }
}

void TableReader::add_default(const std::vector<std::string>& parts, const std::string& line,
                              const std::string& where) {
    if (!reading_family_) die(where, "@default belongs in the family rule file");
    if (parts.size() < 3) die(where, "@default COLUMN VALUE");
    std::string column = lower(parts[1]);
    if (defaults_.count(column)) die(where, "a second default for column " + column);
    // The value is the rest of the line after the column's name.
    size_t after_key = line.find_first_of(" ", parts[0].size());
    size_t column_start = line.find_first_not_of(" ", after_key);
    defaults_[column] = trim(line.substr(line.find(' ', column_start) + 1));
}

// "a | [b] | =c | *d": working, reader-only, check and expanding columns.
void TableReader::set_columns(const std::string& names, const std::string& where) {
    if (reading_family_) die(where, "a family rule file has no rows");
    columns_.clear();
    column_positions_.clear();
    expanding_.reset();
    // split drops a last empty field: a trailing bar names an empty column too.
    const std::string listed = trim(names);
    if (listed.empty() || listed.back() == '|') die(where, "an empty column name");
    for (std::string name : split(listed, '|')) {
        if (name.empty()) die(where, "an empty column name");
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
        if (!column_positions_.emplace(column.name, columns_.size()).second)
            die(where, "column " + column.name + " given twice");
        if (column.role == Role::expanding) {
            if (expanding_) die(where, "one expanding column at most");
            expanding_ = columns_.size();
        }
        columns_.push_back(column);
    }
}

// ------------------------------------------------------------------ rows

void TableReader::ColumnsRead::take_kind(const Kind& kind) {
    kinds.insert(kind.name);
    for (const std::vector<std::string>& names : kind.columns) {
        accepted.insert(names.begin(), names.end());
        required.push_back(names);
    }
}

void TableReader::ColumnsRead::take_generic(const std::string& column) {
    accepted.insert(column);
    required.push_back({column});
}

void TableReader::row(const std::string& line, const std::string& where, int number) {
    if (reading_family_) die(where, "a family rule file has no rows");
    if (columns_.empty()) die(where, "row before @columns");
    std::map<std::string, std::string> cells = cells_of(line, where);
    ++rows_;
    Row row = row_of(cells, where, "");
    bool named = row.has("names");
    if (named == row.has("routines")) die(where, "a row has either names or routines");
    std::vector<Planned> planned = named ? plan_named_row(row, number) : plan_routine_row(row, number);
    finish_row(planned, cells, where);
}

// The row's cells by column name, without the reader-only ones. A row has
// a cell for each column, each holding a value: the text between every two
// bars, blanks aside.
std::map<std::string, std::string> TableReader::cells_of(const std::string& line, const std::string& where) const {
    std::string body = trim(line);
    if (body.size() < 2 || body.back() != '|') die(where, "a row ends with |");
    std::vector<std::string> cells_list;
    for (size_t start = 1; start < body.size();) {
        size_t bar = body.find('|', start);
        cells_list.push_back(trim(body.substr(start, bar - start)));
        start = bar + 1;
    }
    if (cells_list.size() != columns_.size())
        die(where, "expected " + std::to_string(columns_.size()) + " cells, found " +
                       std::to_string(cells_list.size()));
    for (size_t i = 0; i < cells_list.size(); ++i)
        if (cells_list[i].empty())
            die(where, "cell " + std::to_string(i + 1) + " (column " + columns_[i].name +
                           ") is blank: every cell holds a value (- where the column allows none)");
    std::map<std::string, std::string> cells;
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].role != Role::reader) cells.emplace(columns_[i].name, std::move(cells_list[i]));
    return cells;
}

// A row over its cells and the family's defaults; with an element, the row
// of one element of the expanding column.
Row TableReader::row_of(const std::map<std::string, std::string>& cells, const std::string& where,
                        const std::string& element) const {
    Row row{cells, where, family_ ? &family_->defaults : nullptr};
    if (!element.empty()) {
        row.expanding_column = &columns_[*expanding_].name;
        row.element = &element;
    }
    return row;
}

Function TableReader::start(const Kind& kind, const std::string& resolver, const std::string& fail,
                            int number) const {
    Function function;
    function.kind = &kind;
    function.resolver = resolver;
    function.fail = fail;
    function.table = path_;
    function.line = number;
    return function;
}

// A row with names: one function of the table's kind.
std::vector<TableReader::Planned> TableReader::plan_named_row(const Row& row, int number) {
    const std::string& where = row.where;
    const Kind& kind = *rules_.kind;
    if (!named_rows_checked_) {
        if (expanding_) die(where, "an expanding column expands routines, not names");
        ColumnsRead read;
        read.take_generic("names");
        read.take_kind(kind);
        if (!kind.slot_suffixes.empty()) read.take_generic("backend");
        check_columns(read, where);
        named_rows_checked_ = true;
    }
    Function function = start(kind, rules_.resolver, rules_.fail, number);
    function.names = names_of(row.get("names"), where, "names");
    if (function.names.empty()) die(where, "a row without names");
    if (!kind.slot_suffixes.empty()) {
        std::string backend = row.get("backend");
        if (backend.empty()) die(where, "an empty backend cell (= for the first name)");
        function.backend = backend == "=" ? function.names[0] : backend;
    }
    std::vector<Planned> planned;
    planned.push_back({std::move(function), "", ""});
    return planned;
}

// A row with routines: a function per routine (per element of an
// expanding column) and form the row selects.
std::vector<TableReader::Planned> TableReader::plan_routine_row(const Row& row, int number) {
    const std::string& where = row.where;
    if (!routine_rows_checked_) {
        ColumnsRead read;
        read.take_generic("routines");
        read.take_generic("forms");
        if (rules_.forms.empty()) die(where, "routines given but no @form");
        check_slot_groups(rules_.forms);
        check_form_columns(read, where);
        check_columns(read, where);
        routine_rows_checked_ = true;
    }
    std::vector<const Form*> forms = selected_forms(row);
    std::vector<std::string> routines = names_of(row.get("routines"), where, "routines");
    if (routines.empty()) die(where, "a row without routines");

    std::vector<Planned> planned;
    for (const Expanded& expanded : expand_routines(routines, row)) {
        const std::string& routine = expanded.routine;
        Row own = row_of(row.cells, where, expanded.element);
        for (const Form* form : forms) {
            if (!applies(*form, own)) continue;
            const Kind& kind = form->kind ? *form->kind : *rules_.kind;
            Function function = start(kind, form->resolver.empty() ? rules_.resolver : form->resolver,
                                      form->fail.empty() ? rules_.fail : form->fail, number);
            function.spelling = form->spelling;
            for (const std::string& pattern : form->names) function.names.push_back(expand(pattern, routine, own));
            function.backend = form->backend == "=" ? function.names.at(0) : expand(form->backend, routine, own);
            // Slot groups hold within one expanded routine of the row.
            planned.push_back({std::move(function),
                               form->slot_group.empty() ? "" : expanded.unit + "/" + form->slot_group,
                               expanded.element});
        }
    }
    return planned;
}

// The table's forms read their columns in every row, whichever forms the
// row selects; their kinds read theirs.
void TableReader::check_form_columns(ColumnsRead& read, const std::string& where) const {
    for (const Form& form : rules_.forms) {
        for (const std::string& column : form.columns) {
            auto it = column_positions_.find(column);
            Role role = it == column_positions_.end() ? Role::working : columns_[it->second].role;
            if (role != Role::working && role != Role::expanding)
                die(where, "form " + form.name + " reads column " + column + ", which is not a working column");
            if (!has_column(column))
                die(where, "form " + form.name + " (" + form.where + ") reads column " + column +
                               ", which the table does not have");
        }
        read.accepted.insert(form.columns.begin(), form.columns.end());
        read.take_kind(form.kind ? *form.kind : *rules_.kind);
    }
}

// The forms the row's forms cell names, in the order of the table's forms.
std::vector<const Form*> TableReader::selected_forms(const Row& row) const {
    std::vector<std::string> wanted = list_of(row.get("forms"));
    if (wanted.empty()) die(row.where, "an empty forms cell (all for every form)");
    bool all = wanted.size() == 1 && wanted[0] == "all";
    std::set<size_t> positions;
    for (const std::string& name : wanted) {
        if (name == "all" && !all) die(row.where, "all stands alone in a forms cell");
        if (name == "all") continue;
        std::optional<size_t> position = rules_.forms.position(name);
        if (!position) die(row.where, "unknown form " + name);
        positions.insert(*position);
    }
    std::vector<const Form*> forms;
    if (all)
        for (const Form& form : rules_.forms) forms.push_back(&form);
    for (size_t position : positions) forms.push_back(&rules_.forms[position]);
    return forms;
}

// A form with an if= condition applies where its column reads yes.
bool TableReader::applies(const Form& form, const Row& row) const {
    if (form.condition.empty()) return true;
    std::string answer = lower(row.get(form.condition));
    if (answer != "yes" && answer != "no")
        die(row.where, "form " + form.name + " applies where " + form.condition + " says yes or no, not \"" +
                           answer + "\"");
    return answer == "yes";
}

// The routines of a row with the cells each reads. With an expanding
// column, every routine stands once for each element of that column's
// list and reads the element as the column's cell: as <element>_<routine>
// (the routine itself for the element none), or, where the forms place the
// element in their names, as the routine written.
std::vector<TableReader::Expanded> TableReader::expand_routines(const std::vector<std::string>& routines,
                                                                const Row& row) {
    std::vector<Expanded> out;
    if (!expanding_) {
        for (const std::string& routine : routines) out.push_back({routine, routine, ""});
        return out;
    }
    const std::string& column = columns_[*expanding_].name;
    const std::string& where = row.where;
    bool placed = forms_place(column, where);
    std::vector<std::string> elements = names_of(row.get(column), where, column);
    if (elements.empty()) die(where, "an empty " + column + " list");
    for (const std::string& routine : routines) {
        for (const std::string& element : elements) {
            if (placed && (element == "none" || element == "-"))
                die(where, "element " + element + " of expanding column " + column +
                               ": the forms write each element into the names ({" + column +
                               "}), where none and - are no element");
            std::string name = placed || element == "none" ? routine : element + "_" + routine;
            out.push_back({name, placed ? element + "/" + routine : name, element});
        }
    }
    return out;
}

// Whether the table's forms place the expanding column's element in the
// names ({col}). Where one name pattern does, every name pattern of every
// form must: one that does not would repeat its name for each element.
bool TableReader::forms_place(const std::string& column, const std::string& where) {
    if (forms_place_) return *forms_place_;
    bool placed = false;
    std::pair<const Form*, std::string> missing;
    for (const Form& form : rules_.forms) {
        for (const std::string& pattern : form.names) {
            std::set<std::string> read;
            collect_columns(pattern, read, form.where);
            if (read.count(column)) placed = true;
            else if (!missing.first) missing = {&form, pattern};
        }
    }
    if (placed && missing.first)
        die(where, "form " + missing.first->name + " (" + missing.first->where + ") names " + missing.second +
                       " without {" + column + "}: where the forms place expanding column " + column +
                       " in the names, every name of every form does");
    forms_place_ = placed;
    return placed;
}

// Each kind reads its columns and decides its stubs' form; the functions
// get their slots and meet the row's check columns.
void TableReader::finish_row(std::vector<Planned>& planned, const std::map<std::string, std::string>& cells,
                             const std::string& where) {
    std::map<std::string, std::vector<size_t>> groups;
    std::set<std::string> checked;
    for (Planned& plan : planned) {
        Function& function = plan.function;
        Row row = row_of(cells, where, plan.element);
        function.kind->read(function, row);
        // A kind without a slot calls the function its form's back-end
        // pattern names, if any.
        if (function.kind->slot_suffixes.empty()) {
            if (function.backend != function.names[0]) function.callee = function.backend;
            function.backend.clear();
        }
        decide(function);
        give_slots(function, groups, plan.group);
        check_derived(function, row, checked);
        functions_.push_back(std::move(function));
    }
    for (const Column& column : columns_)
        if (column.role == Role::check && !checked.count(column.name))
            die(where, "no template of the row derives " + column.name + " to check =" + column.name + " against");
}

// ------------------------------------------------------------------ columns, slots, checks

// A table's column, or the family's default for it.
bool TableReader::has_column(const std::string& name) const {
    return own_column(name, Role::working) || own_column(name, Role::expanding) ||
           (family_ && family_->defaults.count(name));
}

bool TableReader::own_column(const std::string& name, Role role) const {
    auto it = column_positions_.find(name);
    return it != column_positions_.end() && columns_[it->second].role == role;
}

// Every working column of the table must be read (by the kinds in play, by
// the forms, or as the row's names), and every column they read must be
// there. A reader-only column may not stand in for one that is read.
void TableReader::check_columns(const ColumnsRead& read, const std::string& where) const {
    std::string kinds = join(std::vector<std::string>(read.kinds.begin(), read.kinds.end()), "/");
    for (const Column& column : columns_) {
        if (column.role != Role::working || read.accepted.count(column.name)) continue;
        die(where, "unknown column " + column.name + " for template " + kinds + " (it reads " +
                       join(std::vector<std::string>(read.accepted.begin(), read.accepted.end()), ", ") +
                       "; a column only for readers is written [" + column.name + "])");
    }
    for (const std::vector<std::string>& names : read.required) {
        bool given = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return own_column(name, Role::working) || own_column(name, Role::expanding);
        });
        for (const std::string& name : names)
            if (!given && own_column(name, Role::reader))
                die(where, "column " + name + " is read by template " + kinds + ": write it " + name + ", not [" +
                               name + "]");
        if (std::none_of(names.begin(), names.end(), [&](const std::string& name) { return has_column(name); }))
            die(where, "missing column " + join(names, " or ") + " for template " + kinds +
                           " (a table gives it, or its family rule file with @default " + names[0] + " VALUE)");
    }
}

// Gives the function its slots: those of its slot group in this row when
// the group has them already, else new ones named after the function.
void TableReader::give_slots(Function& function, std::map<std::string, std::vector<size_t>>& groups,
                             const std::string& group) {
    const std::vector<std::string>& suffixes = function.kind->slot_suffixes;
    auto it = group.empty() ? groups.end() : groups.find(group);
    if (it != groups.end()) {
        const Slot& first = slots_[it->second.front()];
        if (it->second.size() != suffixes.size() || first.backend != function.backend ||
            first.resolver != function.resolver)
            die(path_ + ":" + std::to_string(function.line),
                "the forms of slot group " + group + " differ in their slots, back-end name or resolver");
        function.slots = it->second;
        return;
    }
    for (const std::string& suffix : suffixes) {
        slots_.push_back({"wox_slot__" + function.names[0] + suffix, "wox_name__" + function.names[0] + suffix,
                          function.backend, function.resolver});
        function.slots.push_back(slots_.size() - 1);
    }
    if (!group.empty()) groups[group] = function.slots;
}

// Checks the function against every check column its kind derives, in the
// table's order, and notes those columns in `checked`. Cells compare as
// comma-separated lists with single blanks.
void TableReader::check_derived(const Function& function, const Row& row, std::set<std::string>& checked) const {
    std::map<size_t, std::string> own;  // by position in the table
    for (const std::string& column : derived_columns(*function.kind)) {
        auto it = column_positions_.find(column);
        if (it != column_positions_.end() && columns_[it->second].role == Role::check) own.emplace(it->second, column);
    }
    for (const auto& [position, column] : own) {
        std::string value = *derived_value(function, column);
        checked.insert(column);
        std::vector<std::string> items;
        for (const std::string& item : split(row.get(column), ','))
            if (!item.empty() && item != "-") items.push_back(join(words_of(item), " "));
        std::string written = items.empty() ? "-" : join(items, ", ");
        if (written != value)
            die(row.where, function.names[0] + ": =" + column + " says " + written + ", the entry has " + value);
    }
}

}  // namespace wox_gen
