// The BLAS, CBLAS, LAPACK and LAPACKE routines the open back end serves, by
// the C names a program calls them by: the entry's name in CBLAS and
// LAPACKE (cblas_daxpby, LAPACKE_dgesv_64), the entry's name and an
// underscore in BLAS and LAPACK (dgemm_, dgemm_64_). A routine is served
// when the back end's core forwards its back-end name (served.tsv). Each C
// name belongs in the installed header of its family and width,
// wox_<family>.h or wox_<family>_64.h. Read by api_headers, which writes
// those headers, and by the test of what they declare.
#pragma once

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixture_reader.h"

namespace wox_test {

struct ApiRoutine {
    std::string name;    // the C name
    std::string base;    // the C name of the 32-bit form
    std::string family;  // blas, cblas, lapack, lapacke
    std::string result;  // the fixture's result kind
    int words = -1;      // argument words of a Fortran form
    bool wide = false;   // a _64 form
};

inline bool is_fortran(const ApiRoutine& routine) { return routine.family == "blas" || routine.family == "lapack"; }

inline std::string header_of(const ApiRoutine& routine) {
    return "wox_" + routine.family + (routine.wide ? "_64" : "") + ".h";
}

// The back-end names served.tsv says the core forwards.
inline bool read_served(const std::string& path, std::set<std::string>& served, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells = split_cells(line, '\t');
        if (cells.size() != 4) {
            error = path + ": not 4 cells: " + line;
            return false;
        }
        if (cells[1] == "core") served.insert(cells[0]);
    }
    return true;
}

// The served routines of the fixture's lines, in fixture order. False when
// a Fortran entry has no spelling with an underscore.
inline bool api_routines(const std::vector<FixtureLine>& lines, const std::set<std::string>& served,
                         std::vector<ApiRoutine>& routines, std::string& error) {
    static const std::map<std::string, std::string> kPrefixes = {
        {"blas", ""}, {"lapack", ""}, {"cblas", "cblas_"}, {"lapacke", "LAPACKE_"}};
    for (const FixtureLine& line : lines) {
        auto prefix = kPrefixes.find(line.get("family"));
        if (prefix == kPrefixes.end() || !served.count(line.get("backend"))) continue;
        std::string function = line.get("function");
        if (function.rfind(prefix->second, 0) != 0) continue;  // the offload entries of CBLAS
        ApiRoutine routine;
        routine.family = prefix->first;
        routine.result = line.get("result");
        routine.wide = function.ends_with("_64");
        std::string base = routine.wide ? function.substr(0, function.size() - 3) : function;
        if (is_fortran(routine)) {
            routine.name = function + "_";
            bool spelt = false;
            for (const std::string& alias : split_cells(line.get("aliases"), ',')) spelt |= alias == routine.name;
            if (!spelt) {
                error = function + ": no Fortran spelling " + routine.name;
                return false;
            }
            routine.base = base + "_";
            routine.words = std::stoi(line.get("words"));
        } else {
            routine.name = function;
            routine.base = base;
        }
        routines.push_back(routine);
    }
    return true;
}

}  // namespace wox_test
