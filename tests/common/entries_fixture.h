// The generated test fixture entries.tsv, one row per function (see
// fixture_reader.h for the file's form).
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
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

inline bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Reads the fixture at `path` into `rows`, in file order. False, with the
// reason in `error`, when the file cannot be opened or a line is malformed.
inline bool load_entries(const std::string& path, std::vector<EntryRow>& rows, std::string& error) {
    std::vector<FixtureLine> lines;
    if (!read_fixture(path, lines, error)) return false;
    auto list = [](const std::string& text) {
        return text.empty() ? std::vector<std::string>() : split_cells(text, ',');
    };
    for (const FixtureLine& line : lines) {
        EntryRow row;
        row.function = line.get("function");
        for (const std::string& alias : list(line.get("aliases"))) row.aliases.insert(alias);
        row.backend = line.get("backend");
        row.resolver = line.get("resolver");
        row.kind = line.get("template");
        row.slots = list(line.get("slots"));
        row.words = std::stoi(line.get("words"));
        row.appended = list(line.get("appended"));
        row.fail = line.get("fail");
        row.result = line.cells.at("result");  // "-" where a table gives none
        for (const std::string& position : list(line.get("widened"))) row.widened.push_back(std::stoi(position));
        row.form = line.get("form");
        row.source = line.get("source");
        row.callee = line.get("callee");
        row.params = line.get("params");
        row.family = line.get("family");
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

// A host-stub row as a table must give it: its names, back-end name,
// resolver and result, exit-and-return failure, nothing appended.
struct HostRow {
    const char* function;
    std::set<std::string> aliases;
    const char* backend;
    const char* resolver;
    const char* result;
};

// Fixture of the table-case tests: the rows of the fixture named by the
// environment variable WOX_ENTRIES_TSV, by function name. The tests skip
// where it is not set.
class EntryTableCases : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rows_.clear();
        loaded_ = false;
        const char* path = std::getenv("WOX_ENTRIES_TSV");
        if (!path) return;
        std::vector<EntryRow> rows;
        std::string error;
        ASSERT_TRUE(load_entries(path, rows, error)) << error;
        for (EntryRow& row : rows) rows_[row.function] = std::move(row);
        loaded_ = true;
    }

    void SetUp() override {
        if (!std::getenv("WOX_ENTRIES_TSV")) GTEST_SKIP() << "WOX_ENTRIES_TSV is not set";
        ASSERT_TRUE(loaded_);
    }

    // The row whose function (first name) is `function`, or null.
    static const EntryRow* find(const std::string& function) {
        auto it = rows_.find(function);
        return it == rows_.end() ? nullptr : &it->second;
    }

    // True when some entry exports `name`, as its function or an alias.
    static bool exported(const std::string& name) {
        if (rows_.count(name)) return true;
        for (const auto& [function, row] : rows_)
            if (row.aliases.count(name)) return true;
        return false;
    }

    // Look-alike entries stay apart: each exists, resolves its own back-end
    // name and is no alias of the other.
    static void expect_separate_entries(const std::vector<std::pair<std::string, std::string>>& pairs) {
        for (const auto& [first, second] : pairs) {
            SCOPED_TRACE(first + " / " + second);
            const EntryRow* a = find(first);
            const EntryRow* b = find(second);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            EXPECT_NE(a->backend, b->backend);
            EXPECT_FALSE(a->aliases.count(second));
            EXPECT_FALSE(b->aliases.count(first));
        }
    }

    static void expect_host_rows(const std::vector<HostRow>& rows) {
        for (const HostRow& want : rows) {
            SCOPED_TRACE(want.function);
            const EntryRow* row = find(want.function);
            ASSERT_NE(row, nullptr) << "no entry function " << want.function;
            EXPECT_EQ(row->aliases, want.aliases);
            EXPECT_EQ(row->backend, want.backend);
            EXPECT_EQ(row->resolver, want.resolver);
            EXPECT_EQ(row->result, want.result);
            EXPECT_EQ(row->kind, "host");
            EXPECT_EQ(row->words, -1);
            EXPECT_TRUE(row->appended.empty());
            EXPECT_EQ(row->fail, "exit");
        }
    }

    // A call-through row as a table must give it: the back-end name, the
    // host resolver, `words` declared parameters passed on with nothing
    // appended or widened, exit-and-return failure and the result.
    static void expect_call_through(const EntryRow& row, const std::string& backend, int words,
                                    const std::string& result) {
        EXPECT_EQ(row.backend, backend);
        EXPECT_EQ(row.resolver, "host");
        EXPECT_EQ(row.kind, "call");
        EXPECT_EQ(row.words, words);
        EXPECT_TRUE(row.appended.empty()) << "a hidden length is declared, never appended";
        EXPECT_TRUE(row.widened.empty());
        EXPECT_EQ(row.fail, "exit");
        EXPECT_EQ(row.result, result);
    }

    // An offload row: `name` is a function of its own with no alias,
    // resolving exactly that name through `resolver`, a host stub that
    // passes every word through with nothing appended or widened,
    // exit-and-return failure and `result`.
    static void expect_offload_function(const std::string& name, const std::string& resolver,
                                        const std::string& result) {
        SCOPED_TRACE(name);
        const EntryRow* row = find(name);
        ASSERT_NE(row, nullptr) << "no entry function " << name;
        EXPECT_TRUE(row->aliases.empty()) << "every name form is a function of its own";
        EXPECT_EQ(row->backend, name);
        EXPECT_EQ(row->resolver, resolver);
        EXPECT_EQ(row->kind, "host");
        EXPECT_EQ(row->words, -1);
        EXPECT_TRUE(row->appended.empty()) << "no hidden length and no batch zero";
        EXPECT_TRUE(row->widened.empty());
        EXPECT_EQ(row->fail, "exit");
        EXPECT_EQ(row->result, result);
    }

    static inline std::map<std::string, EntryRow> rows_;
    static inline bool loaded_ = false;
};

}  // namespace wox_test
