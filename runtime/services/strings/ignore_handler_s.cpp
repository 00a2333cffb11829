// The default constraint handler: violations are seen only as return codes.
#include "wox_rt_service.h"

extern "C" {

WOX_API void wox_serv_ignore_handler_s(const char* /*message*/, void* /*pointer*/, int /*error*/) {}

}  // extern "C"
