// The FFTW3 support record, the allocation functions and the plan record.
// This program defines WOX_malloc, fftw_malloc, fftw_free and
// DftiFreeDescriptor itself: the library calls them through their exported
// names, so these definitions receive its calls.
#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wox_dfti.h"
#include "wox_fftw3.h"

namespace {

// One record for each call into the four exported functions defined below, kept in call order. The
// tests read the calls back from this record.
struct Event {
    std::string what;
    const void* pointer;
    uint64_t size;
    int alignment;
};
std::vector<Event> events;

// WOX_malloc hands this address back without allocating anything. The allocation tests only
// compare it and never dereference it.
void* malloc_reply = reinterpret_cast<void*>(0x5a5a5a5a5a50);
bool fftw_malloc_fails = false;

}  // namespace

extern "C" {

// Records the requested byte count and alignment, then returns malloc_reply. This exposes exactly
// what each fftw allocator asked for.
__attribute__((visibility("default"))) void* WOX_malloc(size_t size, int alignment) {
    events.push_back({"WOX_malloc", nullptr, size, alignment});
    return malloc_reply;
}

// Really allocates, then fills the block with 0xab, so the plan-record test can tell which bytes
// new_plan_hook wrote. When fftw_malloc_fails is set, it returns null instead.
__attribute__((visibility("default"))) void* fftw_malloc(size_t size) {
    events.push_back({"fftw_malloc", nullptr, size, 0});
    if (fftw_malloc_fails) return nullptr;
    void* block = std::malloc(size);
    std::memset(block, 0xab, size);
    return block;
}

// Only records the pointer and frees nothing. A record passed to destroy_hook therefore stays
// readable, and the tests free it with std::free.
__attribute__((visibility("default"))) void fftw_free(void* pointer) {
    events.push_back({"fftw_free", pointer, 0, 0});
}

// Records the address it was given, which the delete test expects to be the record's descriptor
// field, and returns an arbitrary status.
__attribute__((visibility("default"))) dfti_status DftiFreeDescriptor(dfti_descriptor_handle* handle) {
    events.push_back({"DftiFreeDescriptor", handle, 0, 0});
    return 99;
}

}  // extern "C"

namespace {

class FftwSupport : public ::testing::Test {
protected:
    // Restores the shared state, including the alignment, which some tests change and later tests
    // would otherwise inherit.
    void SetUp() override {
        events.clear();
        malloc_reply = reinterpret_cast<void*>(0x5a5a5a5a5a50);
        fftw_malloc_fails = false;
        fftw3_wox.default_alignment = 64;
    }
};

// ---------------------------------------------------------------- allocation
struct AllocCase {
    const char* name;
    void* (*allocate)(size_t);
    uint64_t element_size;
};

// Element sizes in bytes: double complex 16, double 8, float complex 8, float 4. The byte count
// each allocator requests is n times this size.
const AllocCase kAllocators[] = {
    {"fftw_alloc_complex", [](size_t n) { return static_cast<void*>(fftw_alloc_complex(n)); }, 16},
    {"fftw_alloc_real", [](size_t n) { return static_cast<void*>(fftw_alloc_real(n)); }, 8},
    {"fftwf_alloc_complex", [](size_t n) { return static_cast<void*>(fftwf_alloc_complex(n)); }, 8},
    {"fftwf_alloc_real", [](size_t n) { return static_cast<void*>(fftwf_alloc_real(n)); }, 4},
};

// Zero and very large counts are passed through as a byte count too. For example,
// fftw_alloc_complex(1 << 40) asks for 16 << 40 bytes with alignment 64.
TEST_F(FftwSupport, AllocationAsksWoxMallocForTheByteCountWithTheDefaultAlignment) {
    for (const AllocCase& a : kAllocators) {
        for (size_t n : {size_t{10}, size_t{0}, size_t{1}, size_t{1} << 40}) {
            SCOPED_TRACE(std::string(a.name) + "(" + std::to_string(n) + ")");
            events.clear();
            EXPECT_EQ(a.allocate(n), malloc_reply);
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].what, "WOX_malloc");
            EXPECT_EQ(events[0].size, n * a.element_size);
            EXPECT_EQ(events[0].alignment, 64);
        }
    }
}

TEST_F(FftwSupport, AllocationReturnsWhatWoxMallocReturnsNullIncluded) {
    malloc_reply = nullptr;
    for (const AllocCase& a : kAllocators) EXPECT_EQ(a.allocate(3), nullptr) << a.name;
}

// The alignment is read from the shared record at each call, not fixed at load, so two calls made
// around a change see 128 and then 4096.
TEST_F(FftwSupport, AllocationReadsTheAlignmentAtEveryCall) {
    for (const AllocCase& a : kAllocators) {
        events.clear();
        fftw3_wox.default_alignment = 128;
        a.allocate(1);
        fftw3_wox.default_alignment = 4096;
        a.allocate(1);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].alignment, 128) << a.name;
        EXPECT_EQ(events[1].alignment, 4096) << a.name;
    }
}

// Beyond SIZE_MAX / size, the byte count no longer fits in 64 bits. For example, for complex, 2^60
// elements would need 2^64 bytes. There the allocators return null without calling WOX_malloc.
TEST_F(FftwSupport, AllocationOfMoreThan64BitsOfBytesReturnsNullWithoutACall) {
    for (const AllocCase& a : kAllocators) {
        SCOPED_TRACE(a.name);
        size_t largest = SIZE_MAX / a.element_size;  // 2^60-1, 2^61-1, 2^61-1, 2^62-1
        events.clear();
        EXPECT_EQ(a.allocate(largest), malloc_reply);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].size, largest * a.element_size);
        for (size_t n : {largest + 1, SIZE_MAX, size_t{1} << 63}) {
            events.clear();
            EXPECT_EQ(a.allocate(n), nullptr) << n;
            EXPECT_TRUE(events.empty()) << n;
        }
    }
}

// ---------------------------------------------------------------- data objects
size_t symbol_size(const void* address) {
    // dladdr1 with RTLD_DL_SYMENT yields the ELF symbol entry that covers the address, and its
    // st_size is the object's size. The function returns 0 when no symbol is found.
    Dl_info info;
    ElfW(Sym)* symbol = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&symbol), RTLD_DL_SYMENT) || !symbol) return 0;
    return symbol->st_size;
}

TEST_F(FftwSupport, SupportRecordStartsWithItsInitialContents) {
    // Read as bytes, little-endian, as the record's users see it.
    unsigned char bytes[40];
    // Copying the bytes reads the layout by offset, independent of the member names in the header.
    std::memcpy(bytes, &fftw3_wox, sizeof bytes);
    auto word32 = [&](int offset) {
        uint32_t value;
        std::memcpy(&value, bytes + offset, 4);
        return value;
    };
    auto word64 = [&](int offset) {
        uint64_t value;
        std::memcpy(&value, bytes + offset, 8);
        return value;
    };
    EXPECT_EQ(word32(0), 0u);
    EXPECT_EQ(word32(4), 1u);
    EXPECT_EQ(word64(8), 0u);
    EXPECT_EQ(word64(16), 1u);
    // Only the hook's presence at offset 24 is checked here; the plan-record tests call it.
    EXPECT_NE(word64(24), 0u) << "new_plan_hook";
    // Bytes 32-35, default_alignment: its value at load is checked below.
    EXPECT_EQ(word32(36), 0u);
    // Asked about a byte inside the record: a symbol of size 0 (such as
    // _edata) may share its first address when the record is copied into
    // the executable.
    EXPECT_EQ(symbol_size(reinterpret_cast<const char*>(&fftw3_wox) + 1), 40u);
}

// Has no fixture, so SetUp's reset to 64 cannot hide a different initial value.
TEST(FftwSupportAtLoad, DefaultAlignmentIs64) {
    // Runs in its own process under ctest, before any test changes it.
    EXPECT_EQ(fftw3_wox.default_alignment, 64);
}

TEST_F(FftwSupport, VersionAndEmptyStrings) {
    // Both precisions report the same text, two spaces after "to" included.
    for (const char* version : {fftw_version, fftwf_version})
        EXPECT_STREQ(version, "FFTW 3.3.4 wrappers to  Orvik Tavrel");
    for (const char* empty : {fftw_cc, fftwf_cc, fftw_codelet_optim, fftwf_codelet_optim}) EXPECT_STREQ(empty, "");
    // Each object is its text and terminator, nothing more: a program's copy
    // of it takes the symbol's size.
    for (const char* text : {fftw_version, fftwf_version, fftw_cc, fftwf_cc, fftw_codelet_optim, fftwf_codelet_optim})
        EXPECT_EQ(symbol_size(text), std::strlen(text) + 1) << text;
}

// ---------------------------------------------------------------- plan record
TEST_F(FftwSupport, NewPlanMakesARecordThroughFftwMalloc) {
    // The record comes from one fftw_malloc call of 96 bytes. Bytes 0 to 71 and 80 to 87 are
    // zeroed, bytes 72 to 79 hold destroy_hook, and bytes 88 to 95 keep fftw_malloc's 0xab fill.
    wox_fftw3_plan_record* record = fftw3_wox.new_plan_hook();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].what, "fftw_malloc");
    EXPECT_EQ(events[0].size, 96u);
    unsigned char bytes[96];
    std::memcpy(bytes, record, sizeof bytes);
    for (int i = 0; i < 72; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
    EXPECT_NE(reinterpret_cast<uintptr_t>(record->destroy_hook), 0u);
    for (int i = 80; i < 88; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
    for (int i = 88; i < 96; ++i) EXPECT_EQ(bytes[i], 0xab) << "byte " << i << " was written";
    std::free(record);
}

// A failed fftw_malloc gives a null plan, with no other call recorded.
TEST_F(FftwSupport, NewPlanReturnsNullWhenFftwMallocFails) {
    fftw_malloc_fails = true;
    EXPECT_EQ(fftw3_wox.new_plan_hook(), nullptr);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].what, "fftw_malloc");
}

// destroy_hook frees buffer_c, buffer_b and buffer_a in that order, then passes the address of the
// descriptor field to DftiFreeDescriptor, and frees the record last.
TEST_F(FftwSupport, DeletePlanFreesBuffersInReverseThenTheDescriptorThenTheRecord) {
    wox_fftw3_plan_record* record = fftw3_wox.new_plan_hook();
    ASSERT_NE(record, nullptr);
    int a, b, c, d;
    record->buffer_a = &a;
    record->buffer_b = &b;
    record->buffer_c = &c;
    record->descriptor = &d;
    events.clear();
    record->destroy_hook(record);
    ASSERT_EQ(events.size(), 5u);
    const std::pair<const char*, const void*> expected[] = {
        {"fftw_free", &c}, {"fftw_free", &b}, {"fftw_free", &a}, {"DftiFreeDescriptor", &record->descriptor},
        {"fftw_free", record}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(events[i].what, expected[i].first) << i;
        EXPECT_EQ(events[i].pointer, expected[i].second) << i;
    }
    std::free(record);
}

// Null fields are skipped: a fresh record makes only its own fftw_free, setting buffer_b adds one
// call for it, and a null record makes no call at all.
TEST_F(FftwSupport, DeletePlanSkipsWhatIsNotSet) {
    wox_fftw3_plan_record* record = fftw3_wox.new_plan_hook();
    ASSERT_NE(record, nullptr);
    // The hook is saved once. Because fftw_free here frees nothing, the same record can go through
    // destroy several times.
    void (*destroy)(wox_fftw3_plan_record*) = record->destroy_hook;
    events.clear();
    destroy(record);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].what, "fftw_free");
    EXPECT_EQ(events[0].pointer, record);

    int b;
    record->buffer_b = &b;
    events.clear();
    destroy(record);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].pointer, &b);
    EXPECT_EQ(events[1].pointer, record);

    events.clear();
    destroy(nullptr);
    EXPECT_TRUE(events.empty());
    std::free(record);
}

}  // namespace
