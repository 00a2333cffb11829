// The exit-handler setter's back-end routine.
#include "wox_rt_service.h"

// The back end reports its own failures through the entry library's exit
// service, which already holds the handler the program installed (null
// included): nothing is kept here.
extern "C" __attribute__((visibility("default"))) void WOX_SET_EXIT_HANDLER(wox_exit_handler_t) {}
