// What a routine of the back end hands the core to have a provider routine
// resolved into its slot: the forwarding thunks (WOX_FORWARD_THUNK writes
// the descriptor in assembly) and the interface layers' own-convention
// routines (pack_descriptor below).
//
// A descriptor is read-only and holds no address, so the dynamic loader
// relocates nothing in it: the family (a ProviderFamily) in one byte, then
// the provider's symbol and the back-end name, each ending in a NUL.
#pragma once

#include <cstddef>

#include "provider_model.h"

namespace wox_backend {

template <std::size_t SymbolSize, std::size_t NameSize>
struct PackedDescriptor {
    unsigned char bytes[1 + SymbolSize + NameSize];
};

// The descriptor of `symbol` of the family `family`, reported as `name`.
template <std::size_t SymbolSize, std::size_t NameSize>
constexpr PackedDescriptor<SymbolSize, NameSize> pack_descriptor(ProviderFamily family,
                                                                 const char (&symbol)[SymbolSize],
                                                                 const char (&name)[NameSize]) {
    PackedDescriptor<SymbolSize, NameSize> descriptor{};
    descriptor.bytes[0] = static_cast<unsigned char>(family);
    for (std::size_t i = 0; i < SymbolSize; ++i) descriptor.bytes[1 + i] = static_cast<unsigned char>(symbol[i]);
    for (std::size_t i = 0; i < NameSize; ++i)
        descriptor.bytes[1 + SymbolSize + i] = static_cast<unsigned char>(name[i]);
    return descriptor;
}

}  // namespace wox_backend

// Resolves the routine and stores it in *slot; null after a reported
// failure, with the slot left as it was. Exported from the core, whose
// interface libraries reach it too.
extern "C" __attribute__((visibility("default"))) void* wox_backend_resolve_thunk(void** slot,
                                                                                  const unsigned char* descriptor);
