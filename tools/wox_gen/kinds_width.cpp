// Width dispatch and the stream kinds of the statistics and data-fitting
// entries (runtime/stubs/wox_width_macros.h).
#include "kind_parts.h"
#include "text.h"

namespace wox_gen {

namespace {

// ---- width and width_ref: the width-dispatch stub, C form and Fortran
// forms. Two slots, LP64 and ILP64, on one back-end name, and a copy of the
// interface layer code per back-end name, shared by the forms in one
// assembly file. Their parameter kinds are A, H, I, N and P.
void read_width(Function& function, const Row& row) {
    std::string parameters = parameter_kinds(row, function.kind->name, "AHINP");
    function.words = static_cast<int>(parameters.size());
    function.params = WidthParams{parameters};
}

std::string derived_count(const Function& function) {
    return std::to_string(std::get<WidthParams>(function.params).parameters.size());
}

void write_width(std::ostream& out, const Function& function, const std::vector<const Slot*>& slots) {
    out << "        " << function.kind->macro << " " << function.names[0] << ", " << slots[0]->label << ", "
        << slots[1]->label << ", " << slots[0]->name_label << ", " << slots[1]->name_label << ", "
        << fill_routine(function.resolver) << ", " << function.fail << ", wox_interface_copy__" << function.backend
        << ", " << (function.kind->by_reference ? 1 : 0) << ", " << std::get<WidthParams>(function.params).parameters
        << "\n";
}

// ---- seed_stream and seed_stream_ref: a stream from a seed through the
// routine of the parameter-array creator (C form: a copy of the seed;
// Fortran forms: the seed's own address), with the count 1.
void read_seed_stream(Function& function, const Row&) { function.words = 3; }

// ---- stream_file: the C form of a stream file operation, its two
// parameters and -1 in the place of a Fortran caller's hidden length.
void read_stream_file(Function& function, const Row&) {
    function.words = 2;
    function.appended = {-1};
}

void write_with_fail(std::ostream& out, const Function& function, const std::vector<const Slot*>& slots) {
    out << stub_head(function.kind->macro, function, *slots[0]) << ", " << function.fail << "\n";
}

Kind width_kind(const char* name, bool by_reference) {
    return {.name = name,
            .slot_suffixes = {"_lp", "_ilp"},
            .columns = {{"parameters"}},
            .read = read_width,
            .derived = {{"count", derived_count}},
            .macro = "WOX_WIDTH_STUB",
            .macro_file = "wox_width_macros.h",
            .write = write_width,
            .by_reference = by_reference};
}

Kind stream_kind(const char* name, void (*read)(Function&, const Row&), const char* macro) {
    return {.name = name,
            .slot_suffixes = {""},
            .columns = {},
            .read = read,
            .macro = macro,
            .macro_file = "wox_width_macros.h",
            .write = write_with_fail};
}

}  // namespace

std::vector<Kind> width_kinds() {
    return {
        width_kind("width", false),
        width_kind("width_ref", true),
        stream_kind("seed_stream", read_seed_stream, "WOX_SEED_STREAM_STUB"),
        stream_kind("seed_stream_ref", read_seed_stream, "WOX_SEED_STREAM_REF_STUB"),
        stream_kind("stream_file", read_stream_file, "WOX_STREAM_FILE_STUB"),
    };
}

}  // namespace wox_gen
