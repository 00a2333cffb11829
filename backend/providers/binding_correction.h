// Correcting the symbol bindings of a provider's libraries after they were
// opened privately, so that the provider's own calls find what they would
// find had the program linked the provider where it links this product's
// entry library.
#pragma once

#include <cstdint>

#include "elf_object.h"

namespace wox_backend {

// Whether the object is one of this product's libraries (its soname begins
// with libwox_): never a definition a provider may reach.
bool of_this_product(const ElfObject& object);

// Whether an object loaded ahead of the C library (the program, a library
// preloaded or linked before it) exports a function that the C library or
// its mathematics library exports: a replacement that every lookup through
// the global scope finds first (an allocator, a sanitizer's or a profiler's
// runtime). Also true when the C library cannot be found.
bool c_library_interposed();

// What a correction binds to: the libraries of a provider set that serve
// routines, in the set's order, and a test of whether a loaded file is a
// provider library of the other integer width (whose definitions never
// count, though they carry the same names). The test runs while the
// dynamic loader's list of objects is locked: it may not open, close or
// look up anything through the loader.
struct ProviderSetView {
    const ElfObject* const* serving;
    int serving_count;
    bool (*other_width)(const char* path, const void* context);
    const void* context;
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
// stands in the program's lookup scope: one ahead of that place (in the
// program, a library it links before the entry library, or the module that
// opened the entry library privately and the libraries of its scope ahead
// of the entry library) keeps priority, else the set's first. Definitions
// in this product's libraries and in the other width's providers never
// count. Lazily unbound PLT slots of such routines are bound now; a
// routine the set does not define, and any versioned reference, is left as
// the dynamic loader binds it.
//
// Objects are read only inside a walk of the loader's list, during which
// the loader unmaps none. A module's definition is used only once the
// module is held open (RTLD_NOLOAD) for good, as the loader's own bindings
// keep their targets loaded: a binding never outlives its target. One that
// cannot be held (it is being closed) is passed over for the next
// definition. The program's own libraries are never unloaded and need no
// hold.
//
// False, with the failure, when a binding could not be written (its page's
// protection could not be changed) or there was no memory for the lists.
bool correct_bindings(const ElfObject& opened, const ProviderSetView& set, CorrectionFailure& failure);

}  // namespace wox_backend
