// Storage of the built-in message table (msg_table.h): the texts of
// msg_table.inc back to back in one block, and per number its kind and the
// offset of its text there.
#include "msg_table.h"

#include <array>
#include <cstddef>

namespace {

constexpr uint32_t kTextSizes[] = {
#define WOX_MSG(number, kind, text) sizeof(text),
#include "msg_table.inc"
#undef WOX_MSG
};
static_assert(sizeof kTextSizes / sizeof kTextSizes[0] == WOX_MSG_COUNT);

constexpr std::array<uint32_t, WOX_MSG_COUNT + 1> kTextOffsets = [] {
    std::array<uint32_t, WOX_MSG_COUNT + 1> offsets{};
    for (size_t index = 0; index < WOX_MSG_COUNT; ++index) offsets[index + 1] = offsets[index] + kTextSizes[index];
    return offsets;
}();

}  // namespace

// Each text with its own NUL; the literal adds one more NUL at the end.
extern "C" constexpr char wox_msg_texts[] =
#define WOX_MSG(number, kind, text) text "\0"
#include "msg_table.inc"
#undef WOX_MSG
    ;
static_assert(sizeof wox_msg_texts == kTextOffsets[WOX_MSG_COUNT] + 1);

extern "C" constexpr wox_msg_entry wox_msgtab[WOX_MSG_COUNT] = {
#define WOX_MSG(number, kind, text) {number, kind, kTextOffsets[number]},
#include "msg_table.inc"
#undef WOX_MSG
};
