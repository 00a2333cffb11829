// Bounded string length; reads no byte at or beyond string + dmax.
#include <cstdint>

#include "violations.h"
#include "wox_rt_service.h"

namespace {

constexpr size_t kBlock = 16;

// A violation yields the length 0 after the handler returns.
size_t zero_length_violation(const char* message, int code) {
    wox::bounded::string_violation(message, code);
    return 0;
}

// Index of the first null byte in [from, to), or `to`.
size_t scan_bytes(const char* string, size_t from, size_t to) {
    while (from < to && string[from] != '\0') ++from;
    return from;
}

}  // namespace

extern "C" {

WOX_API size_t wox_serv_strnlen_s(const char* string, size_t dmax) {
    if (!string) return 0;
    if (dmax == 0) return zero_length_violation("strnlen_s: dmax is 0", WOX_ESZEROL);
    if (dmax > WOX_STR_MAX) return zero_length_violation("strnlen_s: dmax exceeds max", WOX_ESLEMAX);

    // Bytes up to the next 16-byte boundary, when a whole aligned block
    // follows it within dmax; otherwise the string is too short for blocks.
    const size_t head = (kBlock - reinterpret_cast<uintptr_t>(string) % kBlock) % kBlock;
    if (dmax < kBlock || head + kBlock > dmax) return scan_bytes(string, 0, dmax);
    size_t at = scan_bytes(string, 0, head);
    if (at < head) return at;

    // Whole aligned blocks inside the bound. Each block is examined only up
    // to its first null byte: the bytes after the terminator may lie beyond
    // the caller's object even when they lie within dmax.
    for (; at + kBlock <= dmax; at += kBlock) {
        const size_t end = scan_bytes(string, at, at + kBlock);
        if (end < at + kBlock) return end;
    }
    return scan_bytes(string, at, dmax);
}

}  // extern "C"
