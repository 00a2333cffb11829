// The DFTI C varargs wrappers through the recording DFTI back end: argument
// decoding per parameter number, the descriptor-header checks, the queries
// answered from the header, data-argument counts, the creation checks and
// the statuses, including those of a failed resolution.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fft_test_common.h"

using namespace fft_test;

namespace {

// How DftiSetValue must read its third argument for a parameter number: as a 32-bit int, as a
// 64-bit word, as a double, or not at all, in which case it answers status 3 and the back end
// never sees the call.
enum class Kind { kInt32, kWord, kDouble, kRejected };

// What DftiSetValue takes for each parameter number.
Kind set_kind(uint32_t parameter) {
    // Indexed by parameter number 0 to 28. For example, entry 4 is kDouble, so the sweep passes
    // 4.25 and looks for it in xmm0. Entries 2, 6, 16, 23, 24 and 25 are rejected.
    static const Kind kinds[] = {
        Kind::kInt32,    Kind::kWord,     Kind::kRejected, Kind::kInt32,    Kind::kDouble,   // 0-4
        Kind::kDouble,   Kind::kRejected, Kind::kWord,     Kind::kInt32,    Kind::kInt32,    // 5-9
        Kind::kInt32,    Kind::kInt32,    Kind::kWord,     Kind::kWord,     Kind::kWord,     // 10-14
        Kind::kWord,     Kind::kRejected, Kind::kInt32,    Kind::kInt32,    Kind::kInt32,    // 15-19
        Kind::kWord,     Kind::kInt32,    Kind::kInt32,    Kind::kRejected, Kind::kRejected, // 20-24
        Kind::kRejected, Kind::kWord,     Kind::kWord,     Kind::kInt32,                     // 25-28
    };
    // The table has 29 entries, so 29 and every larger number are rejected. Because the argument
    // is unsigned, an int such as -1 arrives as 0xffffffff and lands in this branch.
    return parameter < sizeof kinds / sizeof kinds[0] ? kinds[parameter] : Kind::kRejected;
}

// What DftiGetValue does with a parameter number: pass it to the back end; call the descriptor's
// query routine first and then pass it; answer it from the header's parameter-17 field; answer it
// from the flag word; or refuse it with status 3.
enum class Get { kPassed, kQueryThenPassed, kHeader17, kFlag28, kRejected };

Get get_kind(uint32_t parameter) {
    // Parameter 23 is passed here, although DftiSetValue rejects it. Parameters 4 and 5 are the
    // only ones that run the query routine before the back-end call.
    switch (parameter) {
        case 4: case 5: return Get::kQueryThenPassed;
        case 6: case 16: case 24: case 25: return Get::kRejected;
        case 17: return Get::kHeader17;
        case 28: return Get::kFlag28;
        default: return parameter <= 28 ? Get::kPassed : Get::kRejected;
    }
}

// Parameter numbers beyond the table, read as unsigned 32-bit values.
const std::vector<uint32_t> kBeyond = {29, 30, 1000, 0x7fffffffu, 0x80000000u, 0xffffffffu};

// Gives 35 numbers: every table entry from 0 to 28, then the six out-of-range values. The
// rejecting branches of both wrappers therefore meet the signed extremes and the unsigned maximum.
std::vector<uint32_t> every_parameter() {
    std::vector<uint32_t> all;
    for (uint32_t p = 0; p <= 28; ++p) all.push_back(p);
    all.insert(all.end(), kBeyond.begin(), kBeyond.end());
    return all;
}

// Each test gets a fresh descriptor created through the recording back end. TearDown checks that
// the test made no exit-service call, measured from the count taken at the end of SetUp.
class Dfti : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_FFT_STANDINS();
        install_returning_handler();
        // With a reply of 0, every call that reaches the back end returns status 0. The sweeps
        // assert that 0.
        wox_last_call.reply_rax = 0;
        // Resets the recorded creation state so that every test starts alike. The flag word stays
        // 0, which is why the sweep expects 52 for parameter 28.
        wox_fft_state.new_count = 1;
        wox_fft_state.new_param17 = 0;
        wox_fft_state.new_flags = 0;
        // Dimension 1 passes the wrapper's 1-to-7 check. The length is spelled int64_t because it
        // travels as a variadic argument that the wrapper reads as 64 bits.
        ASSERT_EQ(DftiCreateDescriptor(&handle_, 36, 32, 1, int64_t{64}), 0);
        ASSERT_NE(handle_, nullptr);
        handler_before_ = handler_calls.load();
    }
    // The check runs only if SetUp got as far as creating the handle. The descriptor is released
    // with std::free, as the other tests in this file also do.
    void TearDown() override {
        if (handle_) {
            EXPECT_EQ(handler_calls.load(), handler_before_) << "unexpected exit-service call";
            std::free(handle_);
        }
    }
    // Counts the calls that reached the back end. Comparing the count before and after a call
    // tells a passed call from one the wrapper refused.
    uint64_t calls() const { return wox_last_call.calls; }

    dfti_descriptor_handle handle_ = nullptr;
    int handler_before_ = 0;
};

// ---------------------------------------------------------------- DftiSetValue
TEST_F(Dfti, SetValueTakesTheKindOfEachParameter) {
    // Each value carries the parameter number, so a wrapper that read the wrong argument type or
    // the wrong parameter would record a different number.
    for (uint32_t parameter : every_parameter()) {
        SCOPED_TRACE("parameter " + std::to_string(parameter));
        const int p = static_cast<int>(parameter);
        uint64_t before = calls();
        int64_t status = -1;
        switch (set_kind(parameter)) {
            case Kind::kInt32:
                // The int is 0x5a000000 plus the parameter, so only the low 32 bits of the third
                // register are compared. The upper half of a 32-bit variadic argument is not
                // defined.
                status = DftiSetValue(handle_, p, static_cast<int>(0x5a000000 + parameter));
                ASSERT_EQ(calls(), before + 1);
                EXPECT_EQ(low32(wox_last_call.gpr[2]), 0x5a000000 + parameter);
                break;
            case Kind::kWord:
                // The 64-bit word puts the parameter in its low bits and has its high bits set, so
                // the whole register is compared and a 32-bit read would show.
                status = DftiSetValue(handle_, p, int64_t{0x1122334455660000} + parameter);
                ASSERT_EQ(calls(), before + 1);
                EXPECT_EQ(wox_last_call.gpr[2], 0x1122334455660000ull + parameter);
                break;
            case Kind::kDouble:
                status = DftiSetValue(handle_, p, 0.25 + parameter);
                ASSERT_EQ(calls(), before + 1);
                EXPECT_EQ(xmm0_double(), 0.25 + parameter);
                // The seventh recorded register's low byte is %al. Under the System V convention
                // for variadic calls, it must count at least one vector register when a double is
                // passed.
                EXPECT_GE(wox_last_call.gpr[6] & 0xff, 1u) << "%al: vector registers used";
                break;
            // A rejected parameter returns 3 before any back-end call, and continue skips the
            // checks that apply only to passed calls.
            case Kind::kRejected:
                status = DftiSetValue(handle_, p, int64_t{0x1122334455660000});
                EXPECT_EQ(status, 3);
                EXPECT_EQ(calls(), before) << "a rejected parameter reached the back end";
                continue;
        }
        // These checks hold for every passed kind: status 0 from the zero reply, the exported
        // name, the handle unchanged in the first register, and the parameter in the low half of
        // the second.
        EXPECT_EQ(status, 0);
        EXPECT_STREQ(wox_last_call.name, "DftiSetValue");
        EXPECT_EQ(wox_last_call.gpr[0], reinterpret_cast<uint64_t>(handle_));
        EXPECT_EQ(low32(wox_last_call.gpr[1]), parameter);
    }
}

// A null handle and a descriptor whose header signature has been overwritten both get status 5,
// and neither reaches the back end.
TEST_F(Dfti, SetValueRefusesNullAndForeignDescriptorsBeforeTheBackEnd) {
    uint64_t before = calls();
    EXPECT_EQ(DftiSetValue(nullptr, 0, 1), 5);
    set_header_int(handle_, WOX_FFT_HEADER_SIGNATURE, 0x00544645);
    EXPECT_EQ(DftiSetValue(handle_, 0, 1), 5);
    EXPECT_EQ(calls(), before);
}

// The back end's reply is 64 bits, and the host wrappers keep only its low 32 bits, sign-extended.
// For example, 0x0000000100000002 gives 2, 0x0000000080000001 gives -2147483647, and
// 0xffffffff00000000 gives 0.
TEST_F(Dfti, HostWrappersReturnTheLowHalfOfTheStatusSignExtended) {
    struct Case {
        uint64_t reply;
        int64_t expected;
    } cases[] = {{0x0000000100000002ull, 2}, {0x0000000080000001ull, -2147483647}, {0xffffffff00000000ull, 0}};
    for (const Case& c : cases) {
        wox_last_call.reply_rax = c.reply;
        EXPECT_EQ(DftiSetValue(handle_, 0, 1), c.expected);
        EXPECT_EQ(DftiGetValue(handle_, 0, nullptr), c.expected);
        EXPECT_EQ(DftiComputeForward(handle_, nullptr), c.expected);
        EXPECT_EQ(DftiComputeBackward(handle_, nullptr), c.expected);
        // Whatever the back end leaves in other is freed; if it stays null, std::free does
        // nothing.
        dfti_descriptor_handle other = nullptr;
        EXPECT_EQ(DftiCreateDescriptor_d_1d(&other, 32, int64_t{8}), c.expected);
        std::free(other);
    }
}

// ---------------------------------------------------------------- DftiGetValue
TEST_F(Dfti, GetValuePassesOrAnswersEachParameter) {
    // Planted in the header so that the answer for parameter 17 can be told apart from anything
    // the back end would return.
    set_header_int(handle_, WOX_FFT_HEADER_PARAM17, 0x1234abcd);
    for (uint32_t parameter : every_parameter()) {
        SCOPED_TRACE("parameter " + std::to_string(parameter));
        // The sentinel -99 shows whether the wrapper itself wrote through the answer address.
        int32_t answer = -99;
        uint64_t before = calls();
        int queries = wox_fft_state.query_calls;
        int64_t status = DftiGetValue(handle_, static_cast<int>(parameter), &answer);
        Get kind = get_kind(parameter);
        // Passed parameters go to the back end with the caller's answer address unchanged, and the
        // wrapper writes nothing there itself.
        switch (kind) {
            case Get::kPassed:
            case Get::kQueryThenPassed:
                EXPECT_EQ(status, 0);
                ASSERT_EQ(calls(), before + 1);
                EXPECT_STREQ(wox_last_call.name, "DftiGetValue");
                EXPECT_EQ(wox_last_call.gpr[0], reinterpret_cast<uint64_t>(handle_));
                EXPECT_EQ(low32(wox_last_call.gpr[1]), parameter);
                EXPECT_EQ(wox_last_call.gpr[2], reinterpret_cast<uint64_t>(&answer));
                EXPECT_EQ(answer, -99) << "the wrapper wrote a passed parameter's answer";
                break;
            // Parameters 17 and 28 are answered from the header with no back-end call. With the
            // flag word 0 from SetUp, parameter 28 gives 52.
            case Get::kHeader17:
                EXPECT_EQ(status, 0);
                EXPECT_EQ(calls(), before);
                EXPECT_EQ(answer, 0x1234abcd);
                break;
            case Get::kFlag28:
                EXPECT_EQ(status, 0);
                EXPECT_EQ(calls(), before);
                EXPECT_EQ(answer, 52);
                break;
            case Get::kRejected:
                EXPECT_EQ(status, 3);
                EXPECT_EQ(calls(), before);
                EXPECT_EQ(answer, -99);
                break;
        }
        // For parameters 4 and 5, the query routine runs exactly once. It gets the descriptor, the
        // parameter and a scratch address that is not the caller's, and it runs while the back-end
        // count still equals before, meaning before the back-end call.
        if (kind == Get::kQueryThenPassed) {
            ASSERT_EQ(wox_fft_state.query_calls, queries + 1);
            EXPECT_EQ(wox_fft_state.query_descriptor, handle_);
            EXPECT_EQ(wox_fft_state.query_parameter, static_cast<int32_t>(parameter));
            EXPECT_NE(wox_fft_state.query_scratch, nullptr);
            EXPECT_NE(wox_fft_state.query_scratch, &answer);
            EXPECT_EQ(wox_fft_state.query_calls_total_before_backend, before) << "query after the back end";
        } else {
            EXPECT_EQ(wox_fft_state.query_calls, queries);
        }
    }
}

// The answer depends only on bit 4 (value 16) of the flag word: 51 when the bit is set, 52 when it
// is clear. For example, 0x7fffffef has every other low bit set but not bit 4, so it gives 52;
// 0xffffffff gives 51.
TEST_F(Dfti, GetValueParameter28FollowsBit4OfTheFlagWord) {
    struct Case {
        int32_t flags;
        int32_t answer;
    } cases[] = {{0, 52}, {16, 51}, {0x7fffffef, 52}, {static_cast<int32_t>(0xffffffff), 51}, {0x10, 51}};
    for (const Case& c : cases) {
        set_header_int(handle_, WOX_FFT_HEADER_FLAGS, c.flags);
        int32_t answer = 0;
        EXPECT_EQ(DftiGetValue(handle_, 28, &answer), 0);
        EXPECT_EQ(answer, c.answer) << "flags " << c.flags;
    }
}

// Parameter 23 skips both header checks. A null handle reaches the back end as 0 in the first
// register, and a descriptor with a zeroed signature is passed as well.
TEST_F(Dfti, GetValueParameter23ReachesTheBackEndWithoutHandleChecks) {
    int64_t answer = 0;
    uint64_t before = calls();
    EXPECT_EQ(DftiGetValue(nullptr, 23, &answer), 0);
    ASSERT_EQ(calls(), before + 1);
    EXPECT_EQ(wox_last_call.gpr[0], 0u);
    EXPECT_EQ(low32(wox_last_call.gpr[1]), 23u);
    EXPECT_EQ(wox_last_call.gpr[2], reinterpret_cast<uint64_t>(&answer));
    set_header_int(handle_, WOX_FFT_HEADER_SIGNATURE, 0);
    EXPECT_EQ(DftiGetValue(handle_, 23, &answer), 0);
    EXPECT_EQ(calls(), before + 2);
}

// The five parameters cover each route: passed, query first, header, flag word and out of range.
// Every one gets 5 with a null or foreign handle, so the handle check comes before the parameter
// is classified.
TEST_F(Dfti, GetValueRefusesNullAndForeignDescriptors) {
    int32_t answer = -1;
    uint64_t before = calls();
    for (int parameter : {0, 4, 17, 28, 29}) {
        EXPECT_EQ(DftiGetValue(nullptr, parameter, &answer), 5) << parameter;
    }
    set_header_int(handle_, WOX_FFT_HEADER_SIGNATURE, 0x44465400);
    for (int parameter : {0, 4, 17, 28, 29}) {
        EXPECT_EQ(DftiGetValue(handle_, parameter, &answer), 5) << parameter;
    }
    EXPECT_EQ(calls(), before);
    EXPECT_EQ(answer, -1);
}

// For the parameters the wrapper answers itself, a null answer address is refused with 3 rather
// than written through.
TEST_F(Dfti, GetValueRefusesANullAnswerAddressForItsOwnAnswers) {
    for (int parameter : {17, 28}) EXPECT_EQ(DftiGetValue(handle_, parameter, nullptr), 3) << parameter;
}

// The query routine is called only through a non-null operations table that has a routine in it.
// With no table, or with a table of null entries, parameter 5 goes straight to the back end.
TEST_F(Dfti, GetValueCallsTheQueryRoutineOnlyWhenTheDescriptorHasOne) {
    void* empty_operations[16] = {};
    for (void* operations : {static_cast<void*>(nullptr), static_cast<void*>(empty_operations)}) {
        set_header_address(handle_, WOX_FFT_HEADER_OPERATIONS, operations);
        int queries = wox_fft_state.query_calls;
        uint64_t before = calls();
        double answer = 0;
        EXPECT_EQ(DftiGetValue(handle_, 5, &answer), 0);
        EXPECT_EQ(wox_fft_state.query_calls, queries);
        EXPECT_EQ(calls(), before + 1);
    }
}

// ---------------------------------------------------------------- compute
TEST_F(Dfti, HostComputePassesAsManyDataAddressesAsTheCountSays) {
    // count -> data addresses after the handle
    const struct {
        int32_t count;
        int addresses;
    } cases[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {7, 4}};
    // Four distinct locals give four distinct addresses, so a shifted or repeated argument would
    // show.
    char x, y, z, w;
    for (auto forward : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE((forward ? "forward, count " : "backward, count ") + std::to_string(c.count));
            set_header_int(handle_, WOX_FFT_HEADER_COUNT, c.count);
            uint64_t before = calls();
            int64_t status = forward ? DftiComputeForward(handle_, &x, &y, &z, &w)
                                     : DftiComputeBackward(handle_, &x, &y, &z, &w);
            EXPECT_EQ(status, 0);
            ASSERT_EQ(calls(), before + 1);
            EXPECT_STREQ(wox_last_call.name, forward ? "DftiComputeForward" : "DftiComputeBackward");
            EXPECT_EQ(wox_last_call.gpr[0], reinterpret_cast<uint64_t>(handle_));
            void* expected[] = {&x, &y, &z, &w};
            // Only the first c.addresses registers are compared. The registers past the count hold
            // whatever the wrapper left there.
            for (int i = 0; i < c.addresses; ++i)
                EXPECT_EQ(wox_last_call.gpr[1 + i], reinterpret_cast<uint64_t>(expected[i])) << "address " << i;
        }
    }
}

// The host compute forms refuse a null handle with 5 but never test the data addresses. With count
// 4, four null addresses still reach the back end.
TEST_F(Dfti, HostComputeRefusesANullHandleAndTestsNoAddress) {
    uint64_t before = calls();
    EXPECT_EQ(DftiComputeForward(nullptr, nullptr), 5);
    EXPECT_EQ(DftiComputeBackward(nullptr, nullptr), 5);
    EXPECT_EQ(calls(), before);
    set_header_int(handle_, WOX_FFT_HEADER_COUNT, 4);
    EXPECT_EQ(DftiComputeForward(handle_, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(calls(), before + 1);
}

// The offload forms go to a separate library. They pass the counted addresses and then the offload
// argument, and they return the back end's 64-bit reply whole. Here 0x0000000700000002 comes back
// unchanged, where a host form would give 2.
TEST_F(Dfti, OffloadComputePassesTheAddressesAndTheOffloadArgumentLast) {
    char x, y, z, w;
    void* offload = reinterpret_cast<void*>(0x0ff10adull);
    const struct {
        int32_t count;
        std::vector<void*> passed;
    } cases[] = {{1, {&x, offload}}, {2, {&x, &y, offload}}, {4, {&x, &y, &z, &w, offload}}};
    wox_last_call.reply_rax = 0x0000000700000002ull;
    for (auto forward : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("count " + std::to_string(c.count));
            set_header_int(handle_, WOX_FFT_HEADER_COUNT, c.count);
            uint64_t before = calls();
            int64_t status;
            // Each call passes exactly as many addresses as the count, so the offload argument
            // sits right after them.
            if (c.count == 1)
                status = forward ? wox_DftiComputeForward_omp_offload(handle_, &x, offload)
                                 : wox_DftiComputeBackward_omp_offload(handle_, &x, offload);
            else if (c.count == 2)
                status = forward ? wox_DftiComputeForward_omp_offload(handle_, &x, &y, offload)
                                 : wox_DftiComputeBackward_omp_offload(handle_, &x, &y, offload);
            else
                status = forward ? wox_DftiComputeForward_omp_offload(handle_, &x, &y, &z, &w, offload)
                                 : wox_DftiComputeBackward_omp_offload(handle_, &x, &y, &z, &w, offload);
            EXPECT_EQ(status, 0x0000000700000002ll) << "the offload status comes back whole";
            ASSERT_EQ(calls(), before + 1);
            EXPECT_STREQ(wox_last_call.name, forward ? "wox_DftiComputeForward_omp_offload"
                                                     : "wox_DftiComputeBackward_omp_offload");
            EXPECT_STREQ(wox_last_call.library, "libwox_sycl_dft.so.4");
            EXPECT_EQ(wox_last_call.gpr[0], reinterpret_cast<uint64_t>(handle_));
            // With count n, the offload argument is expected in register 1 + n.
            for (size_t i = 0; i < c.passed.size(); ++i)
                EXPECT_EQ(wox_last_call.gpr[1 + i], reinterpret_cast<uint64_t>(c.passed[i])) << "argument " << i + 2;
        }
    }
}

// Before any back-end call, the offload forms return 3 for a null among the addresses the count
// covers and 5 for a count other than 1, 2 or 4, with the null check first. For example, count 3
// with a null third address gives 3, not 5.
TEST_F(Dfti, OffloadComputeChecksAddressesThenTheCount) {
    char x, y, z;
    void* offload = &z;
    const struct {
        int32_t count;
        std::vector<void*> further;
        int64_t status;
    } cases[] = {
        {2, {nullptr}, 3},                  // null second address
        {3, {&y, &z}, 5},                   // valid addresses, count 3
        {3, {&y, nullptr}, 3},              // the check comes before the count
        {5, {&y, &z, nullptr}, 3},          // the third further address
        {4, {nullptr, &y, &z}, 3},
        {0, {}, 5},
        {-1, {}, 5},
        {6, {&y, &z, &x}, 5},
        {INT32_MAX, {&y, nullptr, &z}, 3},  // the extremes of the count
        {INT32_MAX, {&y, &z, &x}, 5},
        {INT32_MIN, {nullptr, nullptr, nullptr}, 5},  // no further address taken
        {0, {nullptr, nullptr, nullptr}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count));
        set_header_int(handle_, WOX_FFT_HEADER_COUNT, c.count);
        uint64_t before = calls();
        std::vector<void*> a = c.further;
        // Missing slots are filled with the non-null offload address, so only the nulls a case
        // lists can trigger status 3.
        a.resize(3, offload);
        EXPECT_EQ(wox_DftiComputeForward_omp_offload(handle_, &x, a[0], a[1], a[2], offload), c.status);
        EXPECT_EQ(wox_DftiComputeBackward_omp_offload(handle_, &x, a[0], a[1], a[2], offload), c.status);
        // Neither form reaches the back end in any case, whichever status it returns.
        EXPECT_EQ(calls(), before);
    }
}

// A null handle gets 5 before any of the address or count checks.
TEST_F(Dfti, OffloadComputeRefusesANullHandle) {
    uint64_t before = calls();
    EXPECT_EQ(wox_DftiComputeForward_omp_offload(nullptr, nullptr, nullptr), 5);
    EXPECT_EQ(wox_DftiComputeBackward_omp_offload(nullptr, nullptr, nullptr), 5);
    EXPECT_EQ(calls(), before);
}

// ---------------------------------------------------------------- creation
TEST_F(Dfti, CreateDescriptorChecksTheLowHalfOfTheDimension) {
    const struct {
        int64_t dimension;
        int64_t status;
    } cases[] = {{0, 2},
                 {8, 2},
                 {-1, 2},
                 {int64_t{1} << 32, 2},              // low half 0
                 {1, 0},
                 {7, 0},
                 {(int64_t{5} << 32) | 1, 0},        // low half 1
                 {static_cast<int64_t>(0xffffffff00000003ull), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("dimension " + std::to_string(c.dimension));
        dfti_descriptor_handle made = nullptr;
        uint64_t before = calls();
        // The high bit set in lengths would show if the wrapper passed it as 32 bits.
        int64_t lengths = 0x4000000000000040;
        EXPECT_EQ(DftiCreateDescriptor(&made, 35, 33, c.dimension, lengths), c.status);
        // On refusal, the back end is never called and the caller's handle stays null.
        if (c.status != 0) {
            EXPECT_EQ(calls(), before);
            EXPECT_EQ(made, nullptr);
            continue;
        }
        ASSERT_EQ(calls(), before + 1);
        EXPECT_STREQ(wox_last_call.name, "DftiCreateDescriptor");
        EXPECT_EQ(wox_last_call.gpr[0], reinterpret_cast<uint64_t>(&made));
        EXPECT_EQ(low32(wox_last_call.gpr[1]), 35u);
        EXPECT_EQ(low32(wox_last_call.gpr[2]), 33u);
        EXPECT_EQ(wox_last_call.gpr[3], static_cast<uint64_t>(c.dimension)) << "dimension as received";
        EXPECT_EQ(wox_last_call.gpr[4], static_cast<uint64_t>(lengths));
        EXPECT_NE(made, nullptr);
        std::free(made);
    }
}

// A null handle address gets 3 even with dimension 0 or 9, so this check comes before the
// dimension check in every creation form.
TEST_F(Dfti, CreateFormsRefuseANullHandleAddressFirst) {
    uint64_t before = calls();
    EXPECT_EQ(DftiCreateDescriptor(nullptr, 35, 33, int64_t{0}, int64_t{8}), 3);
    EXPECT_EQ(DftiCreateDescriptor(nullptr, 35, 33, int64_t{1}, int64_t{8}), 3);
    EXPECT_EQ(DftiCreateDescriptor_d_1d(nullptr, 32, int64_t{8}), 3);
    EXPECT_EQ(DftiCreateDescriptor_s_1d(nullptr, 32, int64_t{8}), 3);
    EXPECT_EQ(DftiCreateDescriptor_d_md(nullptr, 32, int64_t{9}, nullptr), 3);
    EXPECT_EQ(DftiCreateDescriptor_s_md(nullptr, 32, int64_t{0}, nullptr), 3);
    EXPECT_EQ(calls(), before);
}

TEST_F(Dfti, OneDimensionalCreateFormsPassKindAndLength) {
    for (auto single : {false, true}) {
        dfti_descriptor_handle made = nullptr;
        // The length's upper half is nonzero, so the comparison of the whole register below would
        // catch a 32-bit read.
        int64_t length = 0x0000000500000100;
        uint64_t before = calls();
        EXPECT_EQ(single ? DftiCreateDescriptor_s_1d(&made, 32, length) : DftiCreateDescriptor_d_1d(&made, 32, length), 0);
        ASSERT_EQ(calls(), before + 1);
        EXPECT_STREQ(wox_last_call.name, single ? "DftiCreateDescriptor_s_1d" : "DftiCreateDescriptor_d_1d");
        EXPECT_EQ(wox_last_call.gpr[0], reinterpret_cast<uint64_t>(&made));
        EXPECT_EQ(low32(wox_last_call.gpr[1]), 32u);
        EXPECT_EQ(wox_last_call.gpr[2], static_cast<uint64_t>(length));
        std::free(made);
    }
}

// The multi-dimensional forms use the same low-half check as DftiCreateDescriptor. For example, -7
// has low half 0xfffffff9 and gets 2, while (3 << 32) | 2 passes as 2. The back end receives the
// dimension whole and the lengths array by address.
TEST_F(Dfti, MultiDimensionalCreateFormsCheckTheDimension) {
    int64_t lengths[7] = {2, 3, 4, 5, 6, 7, 8};
    const struct {
        int64_t dimension;
        int64_t status;
    } cases[] = {{0, 2}, {8, 2}, {-7, 2}, {2, 0}, {7, 0}, {(int64_t{3} << 32) | 2, 0}};
    for (auto single : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("dimension " + std::to_string(c.dimension));
            dfti_descriptor_handle made = nullptr;
            uint64_t before = calls();
            int64_t status = single ? DftiCreateDescriptor_s_md(&made, 32, c.dimension, lengths)
                                    : DftiCreateDescriptor_d_md(&made, 32, c.dimension, lengths);
            EXPECT_EQ(status, c.status);
            if (c.status != 0) {
                EXPECT_EQ(calls(), before);
                continue;
            }
            ASSERT_EQ(calls(), before + 1);
            EXPECT_STREQ(wox_last_call.name, single ? "DftiCreateDescriptor_s_md" : "DftiCreateDescriptor_d_md");
            EXPECT_EQ(wox_last_call.gpr[0], reinterpret_cast<uint64_t>(&made));
            EXPECT_EQ(low32(wox_last_call.gpr[1]), 32u);
            EXPECT_EQ(wox_last_call.gpr[2], static_cast<uint64_t>(c.dimension));
            EXPECT_EQ(wox_last_call.gpr[3], reinterpret_cast<uint64_t>(lengths));
            std::free(made);
        }
    }
}

// ---------------------------------------------------------------- failed resolution
// With back ends that export nothing and an exit handler that returns.
class DftiFailure : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_EMPTY_STANDINS();
        install_returning_handler();
    }
};

// After a failed resolution, only the null-handle checks of SetValue and the host compute forms
// still come first. Every other call runs the exit handler once and returns 7, including GetValue
// with a null handle, a rejected parameter, and creation with a null address or a bad dimension.
// The second pass expects the same, so the failure is tried again each time rather than
// remembered.
TEST_F(DftiFailure, HostWrappersReturn7AfterTheResolverAndRetry) {
    OwnDescriptor descriptor(1);
    dfti_descriptor_handle made = nullptr;
    int32_t answer = -5;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt ? "retry" : "first");
        struct Case {
            const char* what;
            // Captureless generic lambdas convert to this pointer type. Each one ignores the
            // arguments it does not need.
            int64_t (*call)(dfti_descriptor_handle, dfti_descriptor_handle*, int32_t*);
            int64_t status;
            int handler;
        };
        const Case cases[] = {
            // Checks before resolution win.
            {"SetValue null", [](auto, auto, auto) { return DftiSetValue(nullptr, 0, 1); }, 5, 0},
            {"ComputeForward null", [](auto, auto, auto) { return DftiComputeForward(nullptr, nullptr); }, 5, 0},
            {"ComputeBackward null", [](auto, auto, auto) { return DftiComputeBackward(nullptr, nullptr); }, 5, 0},
            // Resolution first.
            {"SetValue", [](auto d, auto, auto) { return DftiSetValue(d, 0, 1); }, 7, 1},
            {"SetValue rejected", [](auto d, auto, auto) { return DftiSetValue(d, 2, 1); }, 7, 1},
            {"GetValue null", [](auto, auto, auto a) { return DftiGetValue(nullptr, 0, a); }, 7, 1},
            {"GetValue 17", [](auto d, auto, auto a) { return DftiGetValue(d, 17, a); }, 7, 1},
            {"GetValue 29", [](auto d, auto, auto a) { return DftiGetValue(d, 29, a); }, 7, 1},
            {"ComputeForward", [](auto d, auto, auto) { return DftiComputeForward(d, nullptr); }, 7, 1},
            {"ComputeBackward", [](auto d, auto, auto) { return DftiComputeBackward(d, nullptr); }, 7, 1},
            {"Create null, dimension 0",
             [](auto, auto, auto) { return DftiCreateDescriptor(nullptr, 35, 33, int64_t{0}, int64_t{1}); }, 7, 1},
            {"Create dimension 9",
             [](auto, auto m, auto) { return DftiCreateDescriptor(m, 35, 33, int64_t{9}, int64_t{1}); }, 7, 1},
            {"Create_d_1d null", [](auto, auto, auto) { return DftiCreateDescriptor_d_1d(nullptr, 32, int64_t{1}); }, 7, 1},
            {"Create_s_1d", [](auto, auto m, auto) { return DftiCreateDescriptor_s_1d(m, 32, int64_t{1}); }, 7, 1},
            {"Create_d_md dimension 0",
             [](auto, auto m, auto) { return DftiCreateDescriptor_d_md(m, 32, int64_t{0}, nullptr); }, 7, 1},
            {"Create_s_md null", [](auto, auto, auto) { return DftiCreateDescriptor_s_md(nullptr, 32, int64_t{2}, nullptr); }, 7, 1},
        };
        for (const Case& c : cases) {
            int before = handler_calls.load();
            EXPECT_EQ(c.call(descriptor.handle(), &made, &answer), c.status) << c.what;
            EXPECT_EQ(handler_calls.load() - before, c.handler) << c.what;
        }
    }
    // No failed call writes through the handle address or the answer address.
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(answer, -5);
}

// After a failed resolution, an offload call makes two exit-service calls and returns 0, not 7.
// Only a null handle is refused first with 5. A null data address does not stop resolution, which
// comes before the address checks.
TEST_F(DftiFailure, OffloadComputeCallsTheExitServiceAgainAndReturns0) {
    OwnDescriptor descriptor(2);
    char x, y;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int before = handler_calls.load();
        EXPECT_EQ(wox_DftiComputeForward_omp_offload(descriptor.handle(), &x, &y, nullptr), 0);
        EXPECT_EQ(handler_calls.load() - before, 2);
        // The count is reset before the null-handle call. That call adds nothing, so the later
        // difference counts only the backward call.
        before = handler_calls.load();
        // A null handle is refused before anything else, as by the host forms.
        EXPECT_EQ(wox_DftiComputeForward_omp_offload(nullptr, &x, nullptr), 5);
        EXPECT_EQ(handler_calls.load() - before, 0);
        // Resolution comes before the address checks.
        EXPECT_EQ(wox_DftiComputeBackward_omp_offload(descriptor.handle(), &x, nullptr, nullptr), 0);
        EXPECT_EQ(handler_calls.load() - before, 2);
    }
}

}  // namespace
