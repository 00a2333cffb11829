// The by-reference adapters (runtime/stubs/wox_adapter_macros.h): the
// Fortran front of a C entry, without a slot. Its row's parameters are the
// C entry's parameter kinds in order (C, D, E, P, S and W); the row's
// precision (s, d, c, z or none) gives the width of an S; a name ending in
// _64 marks an ILP64 adapter.
#include <algorithm>

#include "kind_parts.h"
#include "text.h"

namespace wox_gen {

namespace {

const TransferWords kTailOrCalling = {"tail", "calling", "adapter"};

std::string precision_of(const Row& row, const std::string& kinds) {
    std::string precision = lower(row.get("precisions"));
    if (precision.empty() || precision == "-") precision = "none";
    if (precision != "s" && precision != "d" && precision != "c" && precision != "z" && precision != "none")
        die(row.where, "precision " + precision + " (s, d, c, z or none)");
    int vectors = 0;
    for (char kind : kinds)
        if (kind == 'S') vectors += precision == "z" ? 2 : 1;
    if (vectors > 0 && precision == "none") die(row.where, "an S needs a precision");
    if (vectors > 8) die(row.where, "more than eight vector registers");
    return precision;
}

void read_adapter(Function& function, const Row& row) {
    function.result = result_of(row);
    std::string kinds = parameter_kinds(row, function.kind->name, "CDEPSW");
    std::string precision = precision_of(row, kinds);
    if (function.backend.empty() || function.backend == function.names[0])
        die(row.where, "an adapter's form names the C entry it calls");
    const std::string& name = function.names[0];
    function.params = AdapterParams{kinds, precision, name.size() > 3 && ends_with(name, "_64")};
}

const AdapterParams& params_of(const Function& function) { return std::get<AdapterParams>(function.params); }

// Stack slots the C entry's parameters take: E W P C one position each, D
// two registers or else two stack slots, S vector registers only.
int entry_stack_slots(const std::string& kinds) {
    int registers = 0, slots = 0;
    for (char kind : kinds) {
        if (kind == 'S') continue;
        int width = kind == 'D' ? 2 : 1;
        if (registers + width <= 6) registers += width;
        else slots += width;
    }
    return slots;
}

// The calling form when the C entry needs more stack slots than the
// adapter received (its references past the sixth).
Transfer adapter_transfer(const Function& function) {
    const std::string& kinds = params_of(function).kinds;
    bool fits = entry_stack_slots(kinds) <= std::max(0, static_cast<int>(kinds.size()) - 6);
    return fits ? Transfer::jump : Transfer::call;
}

void write_adapter(std::ostream& out, const Function& function, const std::vector<const Slot*>&) {
    const AdapterParams& params = params_of(function);
    out << "        " << function.kind->macro << " " << function.names[0] << ", " << function.callee << ", "
        << function.kind->transfer_words->word(*function.transfer) << ", " << params.precision << ", "
        << (params.ilp64 ? 1 : 0);
    for (char kind : params.kinds) out << ", " << kind;
    out << "\n";
}

}  // namespace

std::vector<Kind> adapter_kinds() {
    return {
        {.name = "adapter",
         .slot_suffixes = {},
         .columns = {{"result"}, {"parameters"}, {"precisions"}},
         .read = read_adapter,
         .decide_transfer = adapter_transfer,
         .transfer_words = &kTailOrCalling,
         .macro = "WOX_ADAPTER",
         .macro_file = "wox_adapter_macros.h",
         .write = write_adapter},
    };
}

}  // namespace wox_gen
