// The built-in message table: entry n holds message n. Internal to the
// library; callers reach the texts through the message functions.
#pragma once

#include <cstdint>

#include "wox_rt_service.h"

struct wox_msg_entry {
    int32_t number;
    int32_t kind;
    const char* text;
};

extern "C" __attribute__((visibility("hidden"))) const wox_msg_entry wox_msgtab[WOX_MSG_COUNT];
