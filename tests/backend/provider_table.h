// The provider table (backend/providers.tbl) as the tests read it, from the
// fixtures backend_gen writes beside the run time's model: the libraries
// each provider opens (providers.tsv) and each provider's row
// (provider_rows.tsv). What the tests expect of a provider (its thread
// functions, how its version begins, what its xerbla_ prints) comes from
// here, so that a provider added to the table is tested by its rows.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace wox_test {

inline std::vector<std::string> tab_cells(const std::string& line) {
    std::vector<std::string> cells;
    std::istringstream stream(line);
    for (std::string cell; std::getline(stream, cell, '\t');) cells.push_back(cell == "-" ? "" : cell);
    return cells;
}

struct ProviderFile {
    std::string provider, group, serves, path;
};

inline std::vector<ProviderFile> provider_files() {
    std::vector<ProviderFile> files;
    std::ifstream in(WOX_PROVIDERS_TSV);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells = tab_cells(line);
        if (cells.size() == 4) files.push_back({cells[0], cells[1], cells[2], cells[3]});
    }
    return files;
}

// The first library of a provider's group, as the table lists it; "" for
// a group it lacks.
inline std::string primary_file(const std::string& provider, const std::string& group) {
    for (const ProviderFile& file : provider_files())
        if (file.provider == provider && file.group == group) return file.path;
    return "";
}

// A provider's row: "" for a cell the table leaves empty ("-").
struct ProviderRow {
    std::string name, role, label;
    std::string threads;  // none, own_int, own_int64 or any
    std::string threads_get, threads_set;
    std::string version;  // none, description, version, string or any
    std::string version_symbol;
    std::string xerbla;  // what its xerbla_ prints for dgesv_'s first argument
};

inline std::vector<ProviderRow> provider_rows() {
    std::vector<ProviderRow> rows;
    std::ifstream in(WOX_PROVIDER_ROWS_TSV);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells = tab_cells(line);
        if (cells.size() == 9)
            rows.push_back({cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8]});
    }
    return rows;
}

// The row of a provider, or of the default one for "" (WOX_PROVIDER unset);
// an empty row for a name the table lacks.
inline ProviderRow provider_row(const std::string& name) {
    for (const ProviderRow& row : provider_rows())
        if (row.name == name || (name.empty() && row.role == "default")) return row;
    return {};
}

// The provider WOX_PROVIDER names, or the default one.
inline std::string chosen_provider() {
    const char* provider = std::getenv("WOX_PROVIDER");
    return provider && *provider ? provider : provider_row("").name;
}

// How the provider's part of the version string begins: its label for a
// provider describing itself (OpenBLAS's configuration, BLIS's version),
// LAPACK's version for one described by LAPACK's alone.
inline std::string version_beginning(const ProviderRow& row) {
    return row.version == "description" || row.version == "version" ? row.label + " " : "LAPACK 3.";
}

}  // namespace wox_test
