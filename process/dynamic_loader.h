// The one door to the dynamic loader, for the entry library and the back
// end's core alike. Every open, close, lookup, object query and walk of the
// loaded objects goes through here, so that each
// - is marked as inside the dynamic loader while it runs (loader_marks.h):
//   a fork waits for it while it makes progress, and a fork that stops it
//   tells the child what it left;
// - waits, when it starts while a fork is under way on another thread,
//   until that fork is over (forks_under_way.h);
// - leaves no error text behind, so that the program's next dlerror() is
//   about its own calls; a caller that wants the text of a failed open gets
//   a copy.
// In a child whose loader a fork left unusable (loader_unusable()), opens,
// closes and walks are refused without a call of the loader, whose locks
// and list of objects that fork may have left held or half changed: an
// open then fails with kLoaderUnusable as its error. Lookups and object
// queries go on: they take only the loader's lock that the C library
// frees in every child, and read the list as lazy binding reads it while
// other threads open libraries.
// Nothing here allocates.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <cstddef>

namespace wox_process::dynamic_loader {

// The text of a failed open, cut to fit.
struct Error {
    char text[512] = "";
};

// dlopen(file, flags); null on failure, with its text in *error when given.
// RTLD_NOLOAD in flags asks for an object already loaded, and never loads.
void* open(const char* file, int flags, Error* error = nullptr);

// dlclose; false when the loader refused (or the child may not close).
bool close(void* handle);

// dlsym and dlvsym; null when the name is not found.
void* symbol(void* handle, const char* name);
void* versioned_symbol(void* handle, const char* name, const char* version);

// The loader's record of the object a handle stands for (dlinfo
// RTLD_DI_LINKMAP); null when there is none.
const link_map* link_map_of(void* handle);

// dl_iterate_phdr: visit(info) for each loaded object, in the loader's
// order, until it returns nonzero; that value, or 0. The loader's list
// stays locked while visit runs: it may not open, close or look up
// anything. Visits nothing in a child that may not use the loader.
int walk(int (*visit)(dl_phdr_info* info, size_t size, void* data), void* data);

template <class Visit>
int walk(Visit&& visit) {
    return walk(
        [](dl_phdr_info* info, size_t, void* data) { return (*static_cast<Visit*>(data))(*info); },
        const_cast<void*>(static_cast<const void*>(&visit)));
}

}  // namespace wox_process::dynamic_loader
