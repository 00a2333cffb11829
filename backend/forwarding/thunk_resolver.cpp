// The resolution a forwarding thunk's lazy path asks for.
#include <atomic>
#include <cstdint>

#include "provider_sets.h"
#include "thunk_resolution.h"

using wox_backend::ThunkDescriptor;

void* wox_backend_resolve_thunk(void** slot, const ThunkDescriptor* thunk) {
    void* address = wox_backend::resolve(static_cast<wox_backend::ProviderFamily>(thunk->family), thunk->symbol,
                                         thunk->name);
    if (address) std::atomic_ref<void*>(*slot).store(address, std::memory_order_release);
    return address;
}
