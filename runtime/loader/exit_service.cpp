// The exit service: hand a fatal loading failure to the application's exit
// handler, or end the process.
#include <cstdlib>

#include "loader_internal.h"

extern "C" {

std::atomic<wox_exit_handler_t> custom_exit{nullptr};

WOX_API int wox_serv_iface_exit(int code) {
    wox_exit_handler_t handler = custom_exit.load(std::memory_order_acquire);
    if (handler) return handler(code);
    std::exit(code);
}

}  // extern "C"
