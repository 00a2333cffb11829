// The provider libraries behind the open back end: which provider serves a
// group of families, opening its libraries in order, binding them to one
// another, and looking routines up in them.
#pragma once

#include "provider_model.h"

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
// with the entry library's messages, naming `name` for a missing routine,
// and its exit service; the result is then null, and the next call tries
// again.
void* resolve(ProviderFamily family, const char* symbol, const char* name);

// The address of `symbol` as resolve() finds it, or null, without a report
// or the exit service, when no library of the family defines it or the
// libraries cannot be loaded.
void* resolve_quietly(ProviderFamily family, const char* symbol);

// The first library of the provider chosen for a group (choosing and opening
// it, with a failure reported as resolve() does), or null.
void* primary_library(ProviderGroup group);

// The group of the BLAS and LAPACK routines of the interface layer in force:
// ilp64 under the 64-bit integer layers, else lp64.
ProviderGroup group_of_interface_layer();

// The model's row of a provider, by its name; null for a name it lacks.
const ProviderModel* provider_model(const char* name);

// The provider chosen for a group, or null while none is.
const char* chosen_provider(ProviderGroup group);

// Runs call(context) holding the provider lock (the state a fork abandoned
// resumed first, as for every hold).
void with_provider_lock(void (*call)(void* context), void* context);

// For a holder of the provider lock: the address of `symbol` in the
// serving libraries of `provider` for the group, in order, opening those
// not open yet; null, without a report, where none defines it.
void* find_in_provider(const char* provider, ProviderGroup group, const char* symbol);

}  // namespace wox_backend
