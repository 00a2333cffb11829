// What the kinds' readers and writers share, and each group of kinds for
// the registry (kinds.cpp).
#pragma once

#include <string>
#include <vector>

#include "model.h"

namespace wox_gen {

// The result of a row, one of the closed set of entries/README.md.
std::string result_of(const Row& row);

// The row's parameter kinds (column parameters), one letter per parameter
// in order, from the one alphabet of argument kinds of entries/README.md;
// `accepted` holds the letters the kind takes.
std::string parameter_kinds(const Row& row, const std::string& kind, const std::string& accepted);

// The fill routine of a resolver.
std::string fill_routine(const std::string& resolver);

// "        MACRO fn, slot, name, fill": the first arguments of every stub
// macro with one slot.
std::string stub_head(const char* macro, const Function& function, const Slot& slot);

// The kinds that pass their arguments on: host, fortran, call, and export
// (no stub).
std::vector<Kind> passing_kinds();
// The kinds that read their arguments through pointers: deref, vm_mode,
// vm_widen.
std::vector<Kind> reading_kinds();
// Width dispatch and the stream kinds.
std::vector<Kind> width_kinds();
// The by-reference adapters.
std::vector<Kind> adapter_kinds();

}  // namespace wox_gen
