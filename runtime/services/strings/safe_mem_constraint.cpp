// The constraint handler slot of the bounded memory function.
#include <atomic>

#include "wox_rt_service.h"

namespace {

// Null until the first installation; null means the ignore handler.
std::atomic<wox_constraint_handler_t> mem_handler{nullptr};

}  // namespace

extern "C" {

WOX_API wox_constraint_handler_t wox_serv_set_mem_constraint_handler_s(wox_constraint_handler_t handler) {
    return mem_handler.exchange(handler ? handler : wox_serv_ignore_handler_s, std::memory_order_acq_rel);
}

WOX_API void wox_serv_invoke_safe_mem_constraint_handler(const char* message, void* pointer, int error) {
    wox_constraint_handler_t handler = mem_handler.load(std::memory_order_acquire);
    if (!handler) handler = wox_serv_ignore_handler_s;
    handler(message, pointer, error);
}

}  // extern "C"
