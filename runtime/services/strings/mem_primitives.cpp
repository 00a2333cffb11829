// Unchecked fill and move primitives: byte-wise edges, 32-bit words between.
#include <cstdint>
#include <cstring>

#include "wox_rt_service.h"

namespace {

// Word accesses through memcpy: no aliasing or alignment assumptions, and
// the compiler turns them into plain 32-bit loads and stores.
inline uint32_t load_word(const unsigned char* at) {
    uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

inline void store_word(unsigned char* at, uint32_t word) { std::memcpy(at, &word, sizeof word); }

// Gives the offset of an address within its 4-byte word, 0 to 3. Two pointers with equal offsets
// can be aligned together.
inline uintptr_t misalignment(const void* address) { return reinterpret_cast<uintptr_t>(address) & 3u; }

// Copies from the start forward, so each source byte is read before it is overwritten when the
// destination lies below the source.
void move_upward(unsigned char* to, const unsigned char* from, uint32_t length) {
    if (misalignment(to) != 0 || misalignment(from) != 0) {
        // With equal offsets, a few leading bytes align both pointers: at offset 1 with length 10,
        // that is 3 bytes, one word, then 3 bytes. Unequal offsets, or fewer than 4 bytes, copy
        // everything byte by byte and leave no words.
        uint32_t single = (misalignment(to) != misalignment(from) || length < 4)
                              ? length
                              : static_cast<uint32_t>(4 - misalignment(from));
        length -= single;
        while (single-- > 0) *to++ = *from++;
    }
    for (uint32_t words = length / 4; words > 0; --words) {
        store_word(to, load_word(from));
        to += 4;
        from += 4;
    }
    for (length &= 3u; length > 0; --length) *to++ = *from++;
}

// Copies from the ends downward, so a destination above the source reads
// every source byte before it is overwritten.
void move_downward(unsigned char* to, const unsigned char* from, uint32_t length) {
    unsigned char* to_end = to + length;
    const unsigned char* from_end = from + length;
    if (misalignment(to_end) != 0 || misalignment(from_end) != 0) {
        // Copying misalignment(from_end) bytes from the top aligns both ends when their offsets
        // match: at offset 2 with length 10, that is 2 bytes, then 2 words. Otherwise, or at 4
        // bytes or fewer, every byte goes singly.
        uint32_t single = (misalignment(to_end) != misalignment(from_end) || length <= 4)
                              ? length
                              : static_cast<uint32_t>(misalignment(from_end));
        length -= single;
        while (single-- > 0) *--to_end = *--from_end;
    }
    for (uint32_t words = length / 4; words > 0; --words) {
        to_end -= 4;
        from_end -= 4;
        store_word(to_end, load_word(from_end));
    }
    for (length &= 3u; length > 0; --length) *--to_end = *--from_end;
}

}  // namespace

extern "C" {

WOX_API void wox_serv_mem_prim_set(void* destination, uint32_t length, uint8_t value) {
    auto* to = static_cast<unsigned char*>(destination);
    while (length > 0 && misalignment(to) != 0) {
        *to++ = value;
        --length;
    }
    // Repeats the byte in all four lanes, so 0xAB gives 0xABABABAB.
    const uint32_t word = 0x01010101u * value;
    uint32_t words = length / 4;
    // Stores sixteen words, 64 bytes, per pass; the loop below handles the remaining single words.
    for (; words >= 16; words -= 16) {
        for (int i = 0; i < 16; ++i) store_word(to + 4 * i, word);
        to += 64;
    }
    for (; words > 0; --words) {
        store_word(to, word);
        to += 4;
    }
    for (length &= 3u; length > 0; --length) *to++ = value;
}

WOX_API void wox_serv_mem_prim_move(void* destination, const void* source, uint32_t length) {
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    // A destination below the source copies upward, otherwise downward, so overlapping areas are
    // moved without loss. Equal addresses take the downward path.
    if (reinterpret_cast<uintptr_t>(to) < reinterpret_cast<uintptr_t>(from))
        move_upward(to, from, length);
    else
        move_downward(to, from, length);
}

}  // extern "C"
