// What a routine must receive from a stub that reads its arguments through
// pointers by a read list (letters as in runtime/stubs/wox_read_macros.h),
// and the guarded memory that makes a read past a value's width fault.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "abi_call.h"
#include "wox_record.h"

namespace wox_test {

// Regions of one readable page followed by an inaccessible one: a value
// placed in a region ends where the inaccessible page begins.
class GuardedArena {
public:
    static constexpr int kRegions = 16;

    explicit GuardedArena(int regions = kRegions) : regions_(regions) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        base_ = static_cast<uint8_t*>(
            mmap(nullptr, page_ * 2 * regions_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        for (int i = 0; i < regions_; ++i) mprotect(base_ + page_ * (2 * i + 1), page_, PROT_NONE);
    }
    ~GuardedArena() { munmap(base_, page_ * 2 * regions_); }
    GuardedArena(const GuardedArena&) = delete;
    GuardedArena& operator=(const GuardedArena&) = delete;

    // The address of `size` bytes of `value`, placed to end at the guard of
    // region `index`.
    uint64_t place(int index, const void* value, size_t size) {
        uint8_t* end = base_ + page_ * (2 * index + 1);
        std::memcpy(end - size, value, size);
        return reinterpret_cast<uint64_t>(end - size);
    }
    // An address inside an inaccessible page: reading through it faults.
    uint64_t unreadable(int index) const { return reinterpret_cast<uint64_t>(base_ + page_ * (2 * index + 1) + 64); }

private:
    int regions_;
    size_t page_;
    uint8_t* base_;
};

// Argument word `position` (1-based) of a call.
inline uint64_t& word_of(AbiCall& call, int position) {
    return position <= 6 ? call.gpr[position - 1] : call.stack[position - 7];
}

// What the routine must receive: integer arguments by position (32-bit ones
// written as their low half only), and the low bytes of xmm0, xmm1, ...
struct Expected {
    std::vector<std::pair<int, uint64_t>> integers;
    std::vector<int> narrow;
    std::vector<std::vector<uint8_t>> vectors;
    int stack_words() const {
        int words = 0;
        for (const auto& entry : integers) words = std::max(words, entry.first - 6);
        return words;
    }
};

// Sets the call's argument words 1..reads.size() to pointers to fresh
// values (placed against a guard at exactly their read width; addresses
// passed on point into a guard page) and returns what the routine must get.
// eight_byte_n: interface-width integers are 8 bytes wide.
inline Expected arrange_reads(const std::string& reads, bool eight_byte_n, AbiCall& call, GuardedArena& arena,
                              uint64_t& seed) {
    Expected want;
    int integer = 0;
    for (size_t k = 0; k < reads.size(); ++k) {
        char letter = reads[k];
        int position = static_cast<int>(k) + 1;
        uint64_t bits = mix(seed);
        if (letter == 'a') {
            uint64_t address = arena.unreadable(position);
            word_of(call, position) = address;
            want.integers.push_back({++integer, address});
        } else if (letter == 'n') {
            // A negative 32-bit value shows the sign extension of 4-byte reads.
            uint64_t value = eight_byte_n ? bits
                                          : static_cast<uint64_t>(static_cast<int64_t>(
                                                static_cast<int32_t>(static_cast<uint32_t>(bits) | 0x80000000u)));
            word_of(call, position) = arena.place(position, &value, eight_byte_n ? 8 : 4);
            want.integers.push_back({++integer, value});
        } else if (letter == 'h' || letter == 'q') {
            word_of(call, position) = arena.place(position, &bits, 8);
            want.integers.push_back({++integer, bits});
        } else if (letter == 'i') {
            uint32_t value = static_cast<uint32_t>(bits) | 0x80000000u;  // passed on, not sign-extended
            word_of(call, position) = arena.place(position, &value, 4);
            want.integers.push_back({++integer, value});
            want.narrow.push_back(integer);
        } else {
            size_t size = letter == 's' ? 4 : letter == 'z' ? 16 : 8;
            uint8_t bytes[16];
            uint64_t more = mix(seed);
            std::memcpy(bytes, &bits, 8);
            std::memcpy(bytes + 8, &more, 8);
            word_of(call, position) = arena.place(position, bytes, size);
            if (letter == 'z') {
                want.vectors.push_back(std::vector<uint8_t>(bytes, bytes + 8));
                want.vectors.push_back(std::vector<uint8_t>(bytes + 8, bytes + 16));
            } else {
                want.vectors.push_back(std::vector<uint8_t>(bytes, bytes + size));
            }
        }
    }
    return want;
}

// The routine's record against `want`: each value in its register or stack
// word; with `untouched`, the argument registers, %rax and vector registers
// that take no value as the caller set them (a stub that jumps leaves them).
inline void expect_received(const wox_record& got, const AbiCall& call, const Expected& want, bool untouched) {
    std::vector<bool> assigned(7 + WOX_RECORD_STACK_WORDS, false);
    for (const auto& [position, value] : want.integers) {
        assigned[position] = true;
        bool narrow = std::find(want.narrow.begin(), want.narrow.end(), position) != want.narrow.end();
        if (position <= 6) {
            EXPECT_EQ(got.gpr[position - 1], value) << "integer argument " << position;
        } else if (narrow) {
            // A 32-bit value fills the low half of its stack word.
            EXPECT_EQ(got.stack[position - 7] & 0xffffffffu, value) << "stack word " << position;
        } else {
            EXPECT_EQ(got.stack[position - 7], value) << "stack word " << position;
        }
    }
    for (size_t x = 0; x < want.vectors.size(); ++x)
        EXPECT_EQ(std::memcmp(got.xmm[x], want.vectors[x].data(), want.vectors[x].size()), 0) << "xmm" << x;
    if (!untouched) return;
    for (int position = 1; position <= 6; ++position)
        if (!assigned[position]) EXPECT_EQ(got.gpr[position - 1], call.gpr[position - 1]) << "register " << position;
    EXPECT_EQ(got.gpr[6], call.gpr[6]) << "%rax";
    for (size_t x = want.vectors.size(); x < 8; ++x)
        EXPECT_EQ(std::memcmp(got.xmm[x], call.xmm[x], 16), 0) << "xmm" << x << " untouched";
}

}  // namespace wox_test
