// The upper-case adapters of the sparse extended eigensolver, driven with
// addresses of known values: the C entry (resolved in the recording
// stand-ins) must see the handles, descriptors and 32-bit integers loaded
// into the right registers and stack words, every other pointer unchanged,
// and the adapter must return the C entry's result.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wox_record.h"

namespace {

using P = void*;
extern "C" {
int64_t WOX_SPARSE_EE_INIT(P);
int64_t WOX_SPARSE_D_EV(P, P, P, P, P, P, P, P, P);
int64_t WOX_SPARSE_S_EV(P, P, P, P, P, P, P, P, P);
int64_t WOX_SPARSE_D_GV(P, P, P, P, P, P, P, P, P, P, P);
int64_t WOX_SPARSE_S_GV(P, P, P, P, P, P, P, P, P, P, P);
int64_t WOX_SPARSE_D_SVD(P, P, P, P, P, P, P, P, P, P, P);
int64_t WOX_SPARSE_S_SVD(P, P, P, P, P, P, P, P, P, P, P);
}

struct Descriptor {
    int32_t type, fill, diagonal;
};

bool full_stand_ins() {
    const char* path = std::getenv("LD_LIBRARY_PATH");
    return path && std::string(path).find("/recording-full") != std::string::npos;
}

P pointer(uint64_t value) { return reinterpret_cast<P>(value); }
uint64_t word(P value) { return reinterpret_cast<uint64_t>(value); }
uint64_t low_half(uint64_t value) { return value & 0xffffffffu; }

uint64_t first_eight_bytes(const Descriptor& descriptor) {
    uint64_t bytes;
    std::memcpy(&bytes, &descriptor, 8);
    return bytes;
}

class EntryAdapters : public ::testing::Test {
protected:
    void SetUp() override {
        if (!full_stand_ins()) GTEST_SKIP() << "runs with the full stand-ins";
        wox_last_call.reply_rax = 0x1234567890abcdefULL;
    }

    // Distinct pointers that are never read through.
    P p(int index) { return pointer(0x7000000000000000ULL + 0x1111 * index); }

    // The adapter reached the C entry `entry` and returned its result.
    static void expect_reached(int64_t result, const char* entry) {
        EXPECT_EQ(result, 0x1234567890abcdef);
        EXPECT_STREQ(wox_last_call.name, entry);
    }

    // The first matrix as the C entry takes it: the handle in argument
    // register `at` (0-based), the descriptor's first 8 bytes and its
    // diagonal field in the next two.
    void expect_first_matrix_in_registers(int at) const {
        EXPECT_EQ(wox_last_call.gpr[at], word(handle_a));
        EXPECT_EQ(wox_last_call.gpr[at + 1], first_eight_bytes(descriptor_a));
        EXPECT_EQ(low_half(wox_last_call.gpr[at + 2]), 51u);
    }

    void* handle_a = pointer(0xa11ce5a11ce5a11cULL);
    void* handle_b = pointer(0xb0b0b0b0b0b0b0b0ULL);
    Descriptor descriptor_a{20, 41, 51};
    Descriptor descriptor_b{-7, 42, 52};
    int32_t value = -12;  // a 32-bit integer with its top bit set
};

TEST_F(EntryAdapters, InitPassesItsPointerWithoutReadingIt) {
    expect_reached(WOX_SPARSE_EE_INIT(p(1)), "wox_sparse_ee_init");
    EXPECT_EQ(wox_last_call.gpr[0], word(p(1)));
}

TEST_F(EntryAdapters, EvLoadsHandleDescriptorAndInteger) {
    struct Case {
        decltype(&WOX_SPARSE_D_EV) adapter;
        const char* entry;
    };
    for (const Case& c : {Case{&WOX_SPARSE_D_EV, "wox_sparse_d_ev"}, Case{&WOX_SPARSE_S_EV, "wox_sparse_s_ev"}}) {
        SCOPED_TRACE(c.entry);
        int64_t result = c.adapter(p(1), p(2), &handle_a, &descriptor_a, &value, p(6), p(7), p(8), p(9));
        expect_reached(result, c.entry);
        EXPECT_EQ(wox_last_call.gpr[0], word(p(1)));
        EXPECT_EQ(wox_last_call.gpr[1], word(p(2)));
        expect_first_matrix_in_registers(2);
        EXPECT_EQ(low_half(wox_last_call.gpr[5]), low_half(static_cast<uint32_t>(value)));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(wox_last_call.stack[i], word(p(6 + i))) << "stack word " << i;
    }
}

TEST_F(EntryAdapters, GvPassesTheSecondDescriptorAsThreeStackWords) {
    struct Case {
        decltype(&WOX_SPARSE_D_GV) adapter;
        const char* entry;
    };
    for (const Case& c : {Case{&WOX_SPARSE_D_GV, "wox_sparse_d_gv"}, Case{&WOX_SPARSE_S_GV, "wox_sparse_s_gv"}}) {
        SCOPED_TRACE(c.entry);
        int64_t result = c.adapter(p(1), p(2), &handle_a, &descriptor_a, &handle_b, &descriptor_b, &value, p(8),
                                   p(9), p(10), p(11));
        expect_reached(result, c.entry);
        EXPECT_EQ(wox_last_call.gpr[0], word(p(1)));
        EXPECT_EQ(wox_last_call.gpr[1], word(p(2)));
        expect_first_matrix_in_registers(2);
        EXPECT_EQ(wox_last_call.gpr[5], word(handle_b));
        // The second descriptor: 16 bytes of stack, fields at 0, 4 and 8.
        EXPECT_EQ(wox_last_call.stack[0], first_eight_bytes(descriptor_b));
        EXPECT_EQ(low_half(wox_last_call.stack[1]), 52u);
        EXPECT_EQ(low_half(wox_last_call.stack[2]), low_half(static_cast<uint32_t>(value)));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(wox_last_call.stack[3 + i], word(p(8 + i))) << "stack word " << 3 + i;
    }
}

TEST_F(EntryAdapters, SvdPassesTheIntegerAsTheFirstStackWord) {
    struct Case {
        decltype(&WOX_SPARSE_D_SVD) adapter;
        const char* entry;
    };
    for (const Case& c :
         {Case{&WOX_SPARSE_D_SVD, "wox_sparse_d_svd"}, Case{&WOX_SPARSE_S_SVD, "wox_sparse_s_svd"}}) {
        SCOPED_TRACE(c.entry);
        int64_t result = c.adapter(p(1), p(2), p(3), &handle_a, &descriptor_a, &value, p(7), p(8), p(9), p(10),
                                   p(11));
        expect_reached(result, c.entry);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(wox_last_call.gpr[i], word(p(1 + i))) << "register " << i;
        expect_first_matrix_in_registers(3);
        EXPECT_EQ(low_half(wox_last_call.stack[0]), low_half(static_cast<uint32_t>(value)));
        for (int i = 0; i < 5; ++i) EXPECT_EQ(wox_last_call.stack[1 + i], word(p(7 + i))) << "stack word " << 1 + i;
    }
}

}  // namespace
