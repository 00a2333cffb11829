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

// The load addresses of the objects loaded at one moment.
class LoadedBases {
   public:
    LoadedBases() = default;
    LoadedBases(const LoadedBases&) = delete;
    LoadedBases& operator=(const LoadedBases&) = delete;
    ~LoadedBases();
    // False when there is no memory for the list.
    bool take();
    bool holds(uintptr_t base) const;

   private:
    uintptr_t* bases_ = nullptr;
    int count_ = 0, capacity_ = 0;
};

// What a correction binds to: the libraries of a provider set that serve
// routines, in the set's order, and a test of whether a loaded file is a
// provider library of the other integer width (whose definitions never
// count, though they carry the same names).
struct ProviderSetView {
    const ElfObject* const* serving;
    int serving_count;
    bool (*other_width)(const char* path, const void* context);
    const void* context;
};

struct CorrectionFailure {
    const char* object = "";  // the object whose bindings could not be written
    int error = 0;            // errno of mprotect or of the allocation
};

// Corrects the bindings of the objects that opening `opened` brought in:
// those loaded now but not in `before` that `opened` reaches through the
// libraries each needs (a library another thread opened meanwhile is not
// among them; `opened` itself, when it was loaded before, by the program
// or another library, is left as it is). Each binding of a routine the set
// defines is bound to the definition the provider would find standing
// where the entry library stands in the program's lookup scope: one ahead
// of that place (in the program, a library it links before the entry
// library, or the module that opened the entry library privately) keeps
// priority, else the set's first. Definitions in this product's libraries
// and in the other width's providers never count. Lazily unbound PLT slots
// of such routines are bound now; a routine the set does not define, and
// any versioned reference, is left as the dynamic loader binds it. False,
// with the failure, when a binding could not be written (its page's
// protection could not be changed) or there was no memory for the lists.
bool correct_bindings(const ElfObject& opened, const LoadedBases& before, const ProviderSetView& set,
                      CorrectionFailure& failure);

}  // namespace wox_backend
