// What a routine of the back end hands the core to have a provider routine
// resolved into its slot: the forwarding thunks (WOX_FORWARD_THUNK writes
// the descriptor) and the interface layers' own-convention routines.
#pragma once

#include <cstdint>

namespace wox_backend {

struct ThunkDescriptor {
    uint64_t family;     // a ProviderFamily
    const char* symbol;  // the provider's routine
    const char* name;    // the back-end name, for a failure report
};

}  // namespace wox_backend

// Resolves the routine and stores it in *slot; null after a reported
// failure, with the slot left as it was. Exported from the core, whose
// interface libraries reach it too.
extern "C" __attribute__((visibility("default"))) void* wox_backend_resolve_thunk(
    void** slot, const wox_backend::ThunkDescriptor* thunk);
