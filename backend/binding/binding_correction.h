// Correcting the symbol bindings of a provider's libraries after they were
// opened privately, so that the provider's own calls find what they would
// find had the program linked the provider where it links this product's
// entry library.
#pragma once

#include <cstdint>

#include "elf_object.h"
#include "lookup_scope.h"

namespace wox_backend {

// Whether an object loaded ahead of the C library (the program, a library
// preloaded or linked before it) exports a function that the C library or
// its mathematics library exports: a replacement that every lookup through
// the global scope finds first (an allocator, a sanitizer's or a profiler's
// runtime). Also true when the C library cannot be found.
bool c_library_interposed();

// What a correction binds to: the libraries of a provider set that serve
// routines, in the set's order, and the set's test of the other width.
struct ProviderSetView {
    const ElfObject* const* serving;
    int serving_count;
    WidthTest width;
};

struct CorrectionFailure {
    char object[512] = "";  // the object whose bindings could not be written
    int error = 0;          // errno of mprotect or of the allocation
};

// Corrects the bindings of the objects that opening `opened` brought in,
// which the caller's handle keeps loaded (call it only when that open
// loaded `opened`: one loaded before, by the program or another library,
// is left as it is). They are the objects `opened` reaches through the
// libraries each needs that the loader lists after it: an open appends
// what it loads to the loader's list, so a library another thread opened
// before is listed ahead and one it opened meanwhile is reached from none
// of them. Each binding of a routine the set defines is bound to the
// definition the provider would find standing where the entry library
// stands in the program's lookup scope (lookup_scope.h): one ahead of that
// place keeps priority, else the set's first. Definitions in this
// product's libraries and in the other width's providers never count.
// Lazily unbound PLT slots of such routines are bound now; a routine the
// set does not define, and any versioned reference, is left as the dynamic
// loader binds it.
//
// A definition in a module that can be closed (one ahead of the place
// that the program opened, not loaded with it) is never bound to: the
// binding goes to an entry that finds the definition at each call
// (call_time_lookup.h), so the module can still be unloaded. Only where
// that pool of entries is used up is the module held open for good and
// bound to, as the loader's own bindings keep their targets loaded.
//
// False, with the failure, when a binding could not be written (its page's
// protection could not be changed) or there was no memory for the lists.
bool correct_bindings(const ElfObject& opened, const ProviderSetView& set, CorrectionFailure& failure);

}  // namespace wox_backend
