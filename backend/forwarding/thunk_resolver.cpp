// The resolution a forwarding thunk's lazy path asks for.
#include <atomic>
#include <cstring>

#include "provider_sets.h"
#include "thunk_resolution.h"

void* wox_backend_resolve_thunk(void** slot, const unsigned char* descriptor) {
    const auto family = static_cast<wox_backend::ProviderFamily>(descriptor[0]);
    const char* symbol = reinterpret_cast<const char*>(descriptor + 1);
    // The back-end name follows the symbol's terminating NUL, as pack_descriptor lays it out.
    const char* name = symbol + std::strlen(symbol) + 1;
    void* address = wox_backend::resolve(family, symbol, name);
    // A release store, paired with store_value's acquire load; on failure the slot stays
    // unchanged, so later calls retry.
    if (address) std::atomic_ref<void*>(*slot).store(address, std::memory_order_release);
    return address;
}
