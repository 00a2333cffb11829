// The generated test fixture entries.tsv, one row per function (see
// fixture_reader.h for the file's form).
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_reader.h"

namespace wox_test {

struct EntryRow {
    std::string function;
    std::set<std::string> aliases;
    std::string backend;   // back-end name of its slots; empty without a slot
    std::string resolver;  // empty without a slot
    std::string kind;      // the template: host | fortran | call | export ...
    std::vector<std::string> slots;  // its slots; functions may share one
    int words = -1;                  // -1 for templates without a word count
    std::vector<std::string> appended;
    std::string fail;  // exit | silent; empty without a slot
    std::string result;
    std::vector<int> widened;  // argument words sign-extended from 32 bits
    std::string form;          // the transfer form the generator chose; empty where the kind has one only
    std::string source;        // export rows: the source file defining it
    std::string callee;        // functions without a slot: the entry they call
    std::string params;        // what the template reads beyond these fields
    std::string family;        // the directory of its table (blas, cblas, ..., runtime)
};

inline std::vector<std::string> split(const std::string& text, char separator) {
    return split_cells(text, separator);
}

inline std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

inline std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

inline bool starts_with(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

inline bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Reads the fixture at `path` into `rows`, in file order. False, with the
// reason in `error`, when the file cannot be opened or a line is malformed.
// Reads the columns by their index in the header: the whole fixture is
// read by every test process, so this stays quick.
inline bool load_entries(const std::string& path, std::vector<EntryRow>& rows, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::string text;
    std::vector<std::string> header;
    while (header.empty() && std::getline(in, text))
        if (text.rfind("# ", 0) == 0) header = split_cells(text.substr(2), '\t');
    if (header.empty()) {
        error = path + ": no header line";
        return false;
    }
    auto index = [&](const char* column) {
        auto it = std::find(header.begin(), header.end(), column);
        return it == header.end() ? header.size() : static_cast<size_t>(it - header.begin());
    };
    const size_t function = index("function"), aliases = index("aliases"), kind = index("template"),
                 slots = index("slots"), backend = index("backend"), resolver = index("resolver"),
                 words = index("words"), appended = index("appended"), widened = index("widened"),
                 fail = index("fail"), result = index("result"), source = index("source"), callee = index("callee"),
                 params = index("params"), family = index("family"), form = index("form");
    std::vector<std::string> cells;
    auto cell = [&](size_t column) -> std::string {
        return column >= cells.size() || cells[column] == "-" ? std::string() : cells[column];
    };
    auto list = [](const std::string& text) {
        return text.empty() ? std::vector<std::string>() : split_cells(text, ',');
    };
    while (std::getline(in, text)) {
        if (text.empty()) continue;
        cells.clear();
        for (size_t start = 0;;) {
            size_t tab = text.find('\t', start);
            cells.push_back(text.substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (cells.size() != header.size()) {
            error = path + ": " + std::to_string(cells.size()) + " cells, not " + std::to_string(header.size()) +
                    ": " + text;
            return false;
        }
        EntryRow row;
        row.function = cell(function);
        for (std::string& alias : list(cell(aliases))) row.aliases.insert(std::move(alias));
        row.backend = cell(backend);
        row.resolver = cell(resolver);
        row.kind = cell(kind);
        row.slots = list(cell(slots));
        row.words = std::stoi(cells.at(words));
        row.appended = list(cell(appended));
        row.fail = cell(fail);
        row.result = cells.at(result);  // "-" where a table gives none
        for (const std::string& position : list(cell(widened))) row.widened.push_back(std::stoi(position));
        row.form = cell(form);
        row.source = cell(source);
        row.callee = cell(callee);
        row.params = cell(params);
        row.family = cell(family);
        if (row.function.empty() || row.kind.empty()) {
            error = path + ": a row without function or template";
            return false;
        }
        rows.push_back(std::move(row));
    }
    return true;
}

// The fixture at `path`; a file that cannot be read ends the test program.
inline std::vector<EntryRow> load_entries_or_abort(const std::string& path) {
    std::vector<EntryRow> rows;
    std::string error;
    if (!load_entries(path, rows, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    return rows;
}

}  // namespace wox_test
