// The resolution a forwarding thunk's lazy path asks for.
#include <atomic>
#include <cstring>

#include "provider_sets.h"

// Resolves the thunk's routine and stores it in its slot; null after a
// reported failure, with the slot left as it was. The descriptor is the
// one WOX_FORWARD_THUNK writes: the family in one byte, then the provider's
// symbol and the back-end name, each ending in a NUL. Exported from the
// core, whose interface libraries' thunks reach it too.
extern "C" __attribute__((visibility("default"))) void* wox_backend_resolve_thunk(void** slot,
                                                                                  const unsigned char* descriptor) {
    const auto family = static_cast<wox_backend::ProviderFamily>(descriptor[0]);
    const char* symbol = reinterpret_cast<const char*>(descriptor + 1);
    const char* name = symbol + std::strlen(symbol) + 1;
    void* address = wox_backend::resolve(family, symbol, name);
    if (address) std::atomic_ref<void*>(*slot).store(address, std::memory_order_release);
    return address;
}
