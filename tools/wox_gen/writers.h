// What the generator writes from the functions of the tables: a stub file
// per table, the version script and export list, the fixture and an ABI
// list per family.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "model.h"

namespace wox_gen {

// Writes `text` to `path` unless the file holds it already (so that the
// build does not redo work).
void write_file(const std::filesystem::path& path, const std::string& text);

// The assembly file of one table's stubs.
std::string stub_text(const std::vector<Function>& functions, const std::vector<Slot>& slots);

// The version script (the library exports exactly these names) and the
// list of names, one a line; `names` sorted.
std::string version_script(const std::vector<std::string>& names);
std::string export_list(const std::vector<std::string>& names);

// The fixture entries.tsv: one line per function, the columns named in
// its header; `form` is the transfer form the generator gave the stub.
std::string fixture_text(const std::vector<Function>& functions, const std::vector<Slot>& slots);

// One family's ABI list: a line per function, sorted, holding everything
// that decides what its stub does.
std::string abi_list_text(const std::string& family, const std::vector<const Function*>& functions,
                          const std::vector<Slot>& slots);

}  // namespace wox_gen
