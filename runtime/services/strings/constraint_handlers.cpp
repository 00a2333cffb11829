// The two constraint handler slots, memory and string, and the default
// handler: violations are then seen only as return codes.
#include <atomic>

#include "wox_rt_service.h"

namespace {

// One family's handler. Null until the first installation; null means the
// ignore handler. Constant-initialised, so usable from any constructor.
class HandlerSlot {
public:
    wox_constraint_handler_t install(wox_constraint_handler_t handler) {
        return installed_.exchange(handler ? handler : wox_serv_ignore_handler_s, std::memory_order_acq_rel);
    }

    void invoke(const char* message, void* pointer, int error) const {
        wox_constraint_handler_t handler = installed_.load(std::memory_order_acquire);
        if (!handler) handler = wox_serv_ignore_handler_s;
        handler(message, pointer, error);
    }

private:
    std::atomic<wox_constraint_handler_t> installed_{nullptr};
};

constinit HandlerSlot memory_handler;
constinit HandlerSlot string_handler;

}  // namespace

extern "C" {

WOX_API void wox_serv_ignore_handler_s(const char* /*message*/, void* /*pointer*/, int /*error*/) {}

WOX_API wox_constraint_handler_t wox_serv_set_mem_constraint_handler_s(wox_constraint_handler_t handler) {
    return memory_handler.install(handler);
}

WOX_API wox_constraint_handler_t wox_serv_set_str_constraint_handler_s(wox_constraint_handler_t handler) {
    return string_handler.install(handler);
}

WOX_API void wox_serv_invoke_safe_mem_constraint_handler(const char* message, void* pointer, int error) {
    memory_handler.invoke(message, pointer, error);
}

WOX_API void wox_serv_invoke_safe_str_constraint_handler(const char* message, void* pointer, int error) {
    string_handler.invoke(message, pointer, error);
}

}  // extern "C"
