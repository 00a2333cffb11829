// The provider libraries behind the open back end: which provider serves a
// group of families, opening its libraries in order, binding them to one
// another, finding its capabilities as it opens (provider_capabilities.h),
// and looking routines up in them. Everything here is kept under one lock,
// the provider lock, with the thread counts asked for (thread_requests.h):
// a count reaches a provider as it opens, or at once through a hold of the
// lock (ProviderHold).
#pragma once

#include "provider_capabilities.h"
#include "provider_model.h"
#include "thread_requests.h"

namespace wox_backend {

// A row of the generated table of libraries (providers.tbl).
struct ProviderLibrary {
    const char* provider;
    ProviderGroup group;
    ServedFamily serves;
    const char* file;  // below the system library directory
};

// The address of `symbol` in the libraries of the provider chosen for the
// family, opening them when needed. A failure (a family number the model
// does not have, a WOX_PROVIDER that names no provider, a library that
// cannot be loaded, a routine no library of the family has) is reported
// as the entry library reports its own failures, naming `name` for a
// missing routine; the result is then null, and the next call tries again.
void* resolve(ProviderFamily family, const char* symbol, const char* name);

// The address of `symbol` as resolve() finds it, or null, without a report
// or the exit service, when no library of the family defines it or the
// libraries cannot be loaded.
void* resolve_quietly(ProviderFamily family, const char* symbol);

// Chooses and opens the provider of a group unless one is open: false when
// none can be (reported as resolve() reports a failure), or quietly.
bool open_provider(ProviderGroup group);
bool open_provider_quietly(ProviderGroup group);

// For the BLAS extensions, which find() consults under the provider lock:
// the address of `symbol` in the serving libraries of the provider open for
// the group, or null.
void* find_in_open_provider(ProviderGroup group, const char* symbol);

// The group of the BLAS and LAPACK routines of the interface layer in force:
// ilp64 under the 64-bit integer layers, else lp64.
ProviderGroup group_of_interface_layer();

// The provider chosen for a group, or null while none is.
const char* chosen_provider(ProviderGroup group);

// What the provider of a group says of itself, as found when it opened;
// form none while no provider is chosen.
VersionSource version_source(ProviderGroup group);

// A hold of the provider lock for its scope (the state a fork abandoned
// resumed first, as for every hold): the thread counts asked for, and the
// open providers' capabilities.
class ProviderHold {
   public:
    ProviderHold();
    ~ProviderHold();
    ProviderHold(const ProviderHold&) = delete;
    ProviderHold& operator=(const ProviderHold&) = delete;

    ThreadRequests& thread_requests() const;

    // The capabilities of the provider of a group; null while none is chosen.
    const ProviderCapabilities* capabilities(ProviderGroup group) const;

    // Brings the provider of a group, when one is open, to the count the
    // requests want; `when` is for the decision trace.
    void apply_thread_requests(ProviderGroup group, const char* when) const;
};

}  // namespace wox_backend
