// The built-in message table: entry n holds message n. Internal to the
// library; callers reach the texts through the message functions.
//
// The texts sit in one block, each ending in its NUL, and the table holds
// offsets into it rather than pointers: nothing in the table needs a
// relocation at load time, and its pages stay shared and clean.
#pragma once

#include <cstdint>

#include "wox_rt_service.h"

struct wox_msg_entry {
    int32_t number;
    int32_t kind;
    uint32_t offset;  // of the text in wox_msg_texts
};

extern "C" __attribute__((visibility("hidden"))) const char wox_msg_texts[];
extern "C" __attribute__((visibility("hidden"))) const wox_msg_entry wox_msgtab[WOX_MSG_COUNT];

// The built-in text of message number, 0 <= number < WOX_MSG_COUNT.
inline const char* wox_msg_text(int number) { return wox_msg_texts + wox_msgtab[number].offset; }
