// The lookup scope a provider would have had, had the program linked it
// where it links the entry library, rebuilt from the loaded objects: the
// objects loaded with the program form the global scope, in the loader's
// order; a module opened privately later forms, with the libraries it
// needs, the local scope of the libraries it brought in. The binding
// correction and the call-time lookup both follow it.
#pragma once

#include <cstdint>

#include "object_snapshot.h"

namespace wox_backend {

// Whether the object (by its soname) is one of this product's libraries
// (libwox_*): never a definition a provider may reach.
bool of_this_product(const char* soname);
inline bool of_this_product(const ElfObject& object) { return of_this_product(object.soname()); }

// A test of whether a loaded file is a provider library of the other
// integer width than a provider set's, whose definitions never count
// though they carry the same names.
struct WidthTest {
    bool (*other_width)(const char* path, const void* context);
    const void* context;
};

// The objects ahead of the entry library's place (the first object with
// the entry library's soname the loader lists). When that place is in the
// global scope, the objects before it there; when the entry library came
// with a module opened privately, the whole global scope, then the module
// and the libraries of its scope before the entry library: those can be
// closed. Never this product's libraries.
class ProviderScope {
   public:
    ProviderScope(ObjectSnapshot& objects, const WidthTest& width) : objects_(objects), width_(width) {}
    ProviderScope(const ProviderScope&) = delete;
    ProviderScope& operator=(const ProviderScope&) = delete;
    ~ProviderScope();

    // Finds the objects ahead, holding open those of the module's scope;
    // false without memory.
    bool find();

    // Whether the object is ahead, in the global scope.
    bool ahead_global(int index) const { return marks_[index] & kAheadGlobal; }
    // Whether it is ahead, in a module's scope: it can be closed.
    bool closable(int index) const { return marks_[index] & kAheadLocal; }
    int closable_count() const { return local_count_; }
    // Whether the object is a provider library of the other width.
    bool of_other_width(int index);

    struct Definition {
        void* address;
        int supplier;  // the object that defines it
    };
    // The first definition of `name` ahead, in lookup order, of a function
    // or data object; {null, -1} when there is none.
    Definition first_definition(const SymbolName& name);

   private:
    enum : uint8_t { kAheadGlobal = 1, kAheadLocal = 2, kWidthKnown = 4, kOtherWidth = 8 };

    ObjectSnapshot& objects_;
    WidthTest width_;
    int* ahead_ = nullptr;  // the objects ahead, in lookup order
    uint8_t* marks_ = nullptr;
    int ahead_count_ = 0, local_count_ = 0;
};

}  // namespace wox_backend
