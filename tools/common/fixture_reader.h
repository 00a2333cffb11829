// Reader of the generated fixture entries.tsv: one line per function, the
// columns named by the header line ("# function<TAB>aliases<TAB>..."); "-"
// stands for an empty cell. Used by the tests, by the generators of the
// stand-in back ends and by the open back end's generator; no test framework
// here.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace wox_test {

struct FixtureLine {
    std::map<std::string, std::string> cells;

    // The cell of `column`, with "-" read as empty; empty when absent.
    std::string get(const std::string& column) const {
        auto it = cells.find(column);
        return it == cells.end() || it->second == "-" ? std::string() : it->second;
    }
};

inline std::vector<std::string> split_cells(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) parts.push_back(part);
    return parts;
}

// Reads the fixture at `path` in file order. False, with the reason in
// `error`, when the file cannot be opened, has no header or a line has
// another number of cells than the header.
inline bool read_fixture(const std::string& path, std::vector<FixtureLine>& lines, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::string text;
    std::vector<std::string> header;
    while (std::getline(in, text)) {
        if (text.empty()) continue;
        if (text.rfind("# ", 0) == 0 && header.empty()) {
            header = split_cells(text.substr(2), '\t');
            continue;
        }
        if (header.empty()) {
            error = path + ": no header line";
            return false;
        }
        std::vector<std::string> cells = split_cells(text, '\t');
        if (cells.size() != header.size()) {
            error = path + ": " + std::to_string(cells.size()) + " cells, not " + std::to_string(header.size()) +
                    ": " + text;
            return false;
        }
        FixtureLine line;
        for (size_t i = 0; i < header.size(); ++i) line.cells[header[i]] = cells[i];
        lines.push_back(std::move(line));
    }
    return true;
}

}  // namespace wox_test
