// The cluster DFT varargs wrappers through the cluster-core stand-in: the
// communicator conversion through the back end's MPI wrapper table, the
// configuration getter of the compute wrappers, the values the setter takes,
// and exit-and-return failure.
#include <dlfcn.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "fft_test_common.h"

using namespace fft_test;

namespace {

// No descriptor exists behind this handle; the wrappers only pass it on, and the tests compare the
// registers with the integer.
dfti_cluster_handle fake_handle(uintptr_t value) { return reinterpret_cast<dfti_cluster_handle>(value); }

// wox_fft_state is one process-wide object, so SetUp must set every answer the tests rely on;
// counters such as conversions and getter_calls are never reset, so each test compares with the
// value read before its call.
class Cluster : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_FFT_STANDINS();
        install_returning_handler();
        wox_last_call.reply_rax = 0;
        wox_fft_state.mpi_table_mode = 0;
        // Differs from the communicator the tests pass in, so gpr[0] shows that the converted
        // value reached the core rather than the original.
        wox_fft_state.converted_to = 0x00c0ffee00000077;
        wox_fft_state.getter_writes = 1;
        // Any answer but 44 keeps the compute wrappers off the output-address path by default.
        wox_fft_state.getter_answer = 43;
        wox_fft_state.getter_status = 0;
        handler_before_ = handler_calls.load();
    }
    void TearDown() override {
        // A skipped test returned from SetUp before handler_before_ was read, so its count would
        // be meaningless.
        if (!IsSkipped()) EXPECT_EQ(handler_calls.load(), handler_before_) << "unexpected exit-service call";
    }
    uint64_t calls() const { return wox_last_call.calls; }
    int handler_before_ = 0;
};

TEST_F(Cluster, CreateDescriptorConvertsTheCommunicatorAndPassesTheLowHalfOfTheDimension) {
    const struct {
        int64_t dimension;
        uint64_t passed;
    } cases[] = {{1, 1}, {2, 2}, {9, 9}, {(int64_t{1} << 40) | 2, 2}, {static_cast<int64_t>(0xffffffff00000003ull), 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE("dimension " + std::to_string(c.dimension));
        dfti_cluster_handle made = nullptr;
        int conversions = wox_fft_state.conversions;
        uint64_t before = calls();
        // Both halves are nonzero, so a wrapper that kept only 32 bits of the status would fail
        // the check below.
        wox_last_call.reply_rax = 0x0000000900000001ull;
        int64_t status = DftiCreateDescriptorDM(intptr_t{0x1234567890}, &made, 35, 32, c.dimension,
                                                int64_t{0x4000000000000010});
        EXPECT_EQ(status, 0x0000000900000001ll) << "the core's status comes back whole";
        EXPECT_EQ(wox_fft_state.conversions, conversions + 1);
        EXPECT_EQ(wox_fft_state.converted_from, 0x1234567890);
        ASSERT_EQ(calls(), before + 1);
        EXPECT_STREQ(wox_last_call.name, "wox_cdft_DftiCreateDescriptorDM");
        EXPECT_STREQ(wox_last_call.library, "libwox_cdft_core.so.2");
        EXPECT_EQ(wox_last_call.gpr[0], 0x00c0ffee00000077ull) << "converted communicator";
        EXPECT_EQ(wox_last_call.gpr[1], reinterpret_cast<uint64_t>(&made));
        EXPECT_EQ(low32(wox_last_call.gpr[2]), 35u);
        EXPECT_EQ(low32(wox_last_call.gpr[3]), 32u);
        EXPECT_EQ(wox_last_call.gpr[4], c.passed) << "dimension";
        EXPECT_EQ(wox_last_call.gpr[5], 0x4000000000000010ull);
    }
}

TEST_F(Cluster, CreateDescriptorRefusesADimensionBelow1BeforeTheConversion) {
    // The check uses the low 32 bits as a signed int: 1 << 32 becomes 0 and 0x80000000 becomes
    // negative, so both are refused with 2, like 0 and -4, before any conversion or core call.
    for (int64_t dimension : {int64_t{0}, int64_t{-4}, int64_t{1} << 32, static_cast<int64_t>(0x80000000u)}) {
        int conversions = wox_fft_state.conversions;
        uint64_t before = calls();
        dfti_cluster_handle made = nullptr;
        EXPECT_EQ(DftiCreateDescriptorDM(intptr_t{7}, &made, 35, 32, dimension, int64_t{8}), 2) << dimension;
        EXPECT_EQ(wox_fft_state.conversions, conversions);
        EXPECT_EQ(calls(), before);
    }
}

TEST_F(Cluster, CreateDescriptorWithoutAConversionRoutineReturns7WithoutACall) {
    // Mode 1 gives no table and mode 2 gives a table without slot 61; either way the wrapper
    // returns 7 without converting or calling the core.
    for (int mode : {1, 2}) {
        wox_fft_state.mpi_table_mode = mode;
        int conversions = wox_fft_state.conversions;
        uint64_t before = calls();
        dfti_cluster_handle made = nullptr;
        EXPECT_EQ(DftiCreateDescriptorDM(intptr_t{7}, &made, 35, 32, int64_t{1}, int64_t{8}), 7) << mode;
        EXPECT_EQ(wox_fft_state.conversions, conversions);
        EXPECT_EQ(calls(), before);
    }
}

// For each answer the getter is asked once, with parameter 11 widened to 64 bits and a non-null
// answer address, and then the compute routine runs; gpr[2] is checked against the output address
// only when the answer is 44.
TEST_F(Cluster, ComputeTakesTheOutputAddressOnlyWhenParameter11Reads44) {
    char in, out;
    for (auto forward : {true, false}) {
        for (int32_t answer : {44, 43, 0, -44}) {
            SCOPED_TRACE((forward ? "forward, answer " : "backward, answer ") + std::to_string(answer));
            wox_fft_state.getter_answer = answer;
            int getters = wox_fft_state.getter_calls;
            uint64_t before = calls();
            // Only the high half is set, so a status that came back as 32 bits would read as 0.
            wox_last_call.reply_rax = 0x0000000600000000ull;
            int64_t status = forward ? DftiComputeForwardDM(fake_handle(0x5000), &in, &out)
                                     : DftiComputeBackwardDM(fake_handle(0x5000), &in, &out);
            EXPECT_EQ(status, 0x0000000600000000ll);
            ASSERT_EQ(wox_fft_state.getter_calls, getters + 1);
            EXPECT_EQ(wox_fft_state.getter_handle, reinterpret_cast<void*>(0x5000));
            EXPECT_EQ(wox_fft_state.getter_parameter, 11u) << "parameter 11 as a 64-bit integer";
            EXPECT_NE(wox_fft_state.getter_address, nullptr);
            ASSERT_EQ(calls(), before + 2) << "getter, then the compute routine";
            EXPECT_STREQ(wox_last_call.name, forward ? "DftiComputeForwardDM" : "DftiComputeBackwardDM");
            EXPECT_EQ(wox_last_call.gpr[0], 0x5000u);
            EXPECT_EQ(wox_last_call.gpr[1], reinterpret_cast<uint64_t>(&in));
            if (answer == 44) EXPECT_EQ(wox_last_call.gpr[2], reinterpret_cast<uint64_t>(&out));
        }
    }
}

TEST_F(Cluster, ComputeReturnsTheGettersStatusWithoutComputing) {
    // The low 32 bits are zero, yet the wrappers stop, so the whole 64-bit status is tested, not
    // only its low half.
    wox_fft_state.getter_status = 0x0000000100000000ll;
    uint64_t before = calls();
    char in, out;
    EXPECT_EQ(DftiComputeForwardDM(fake_handle(1), &in, &out), 0x0000000100000000ll);
    EXPECT_EQ(DftiComputeBackwardDM(fake_handle(1), &in, &out), 0x0000000100000000ll);
    // Each wrapper made one recorded call, the getter, and the compute routine was never reached.
    EXPECT_EQ(calls(), before + 2) << "only the getter calls";
    EXPECT_STREQ(wox_last_call.name, "wox_cdft_DftiGetValueDM");
}

// Leaves 44 in the stack words below the caller, where an uninitialised
// answer variable of the next call might live.
__attribute__((noinline)) void fill_stack_with_44() {
    // volatile keeps the stores from being removed, and noinline gives the function its own frame
    // below the caller's, where the next call's locals may land.
    volatile int32_t words[512];
    for (auto& word : words) word = 44;
}

// With getter_writes 0 the getter leaves the answer untouched, so getter_answer_on_entry shows
// what the wrapper put there itself; with the stack full of 44, the value differs from 44 only if
// the wrapper wrote it first.
TEST_F(Cluster, ComputeSetsTheAnswerBeforeAskingTheGetter) {
    wox_fft_state.getter_writes = 0;
    char in, out;
    for (auto forward : {true, false}) {
        wox_fft_state.getter_answer_on_entry = 44;
        fill_stack_with_44();
        uint64_t before = calls();
        EXPECT_EQ(forward ? DftiComputeForwardDM(fake_handle(2), &in, &out)
                          : DftiComputeBackwardDM(fake_handle(2), &in, &out), 0);
        EXPECT_EQ(calls(), before + 2);
        EXPECT_NE(wox_fft_state.getter_answer_on_entry, 44);
    }
}

TEST_F(Cluster, GetValuePassesEveryParameterNumber) {
    // Unusual numbers such as 0, 1004 and -1 pass unchanged in the low 32 bits of gpr[1]; reply
    // and getter status are both set to the same value, so the check holds whichever one the
    // wrapper returns.
    for (int parameter : {0, 11, 1004, 29, -1}) {
        int64_t answer = 0;
        uint64_t before = calls();
        wox_last_call.reply_rax = 0x0000000300000004ull;
        wox_fft_state.getter_status = 0x0000000300000004ll;
        EXPECT_EQ(DftiGetValueDM(fake_handle(9), parameter, &answer), 0x0000000300000004ll);
        ASSERT_EQ(calls(), before + 1);
        EXPECT_STREQ(wox_last_call.name, "wox_cdft_DftiGetValueDM");
        EXPECT_EQ(wox_last_call.gpr[0], 9u);
        EXPECT_EQ(low32(wox_last_call.gpr[1]), static_cast<uint32_t>(parameter));
        EXPECT_EQ(wox_last_call.gpr[2], reinterpret_cast<uint64_t>(&answer));
    }
}

TEST_F(Cluster, SetValueTakesTheKindOfItsSixParameters) {
    // Shared checks: one recorded call, handle 3 in gpr[0], and the parameter widened to 64 bits
    // in gpr[1].
    auto check_common = [&](int parameter, uint64_t before) {
        ASSERT_EQ(calls(), before + 1);
        EXPECT_STREQ(wox_last_call.name, "DftiSetValueDM");
        EXPECT_EQ(wox_last_call.gpr[0], 3u);
        EXPECT_EQ(wox_last_call.gpr[1], static_cast<uint64_t>(parameter)) << "number as a 64-bit integer";
    };
    wox_last_call.reply_rax = 0x0000000a00000000ull;
    // Parameters 4 and 5 take a double, which arrives in xmm0, and the low byte of gpr[6] must be
    // nonzero.
    for (int parameter : {4, 5}) {
        uint64_t before = calls();
        EXPECT_EQ(DftiSetValueDM(fake_handle(3), parameter, 1.5 + parameter), 0x0000000a00000000ll);
        check_common(parameter, before);
        EXPECT_EQ(xmm0_double(), 1.5 + parameter);
        EXPECT_GE(wox_last_call.gpr[6] & 0xff, 1u);
    }
    // Parameters 11, 18 and 19 take a 32-bit integer, so only the low half of gpr[2] is compared.
    for (int parameter : {11, 18, 19}) {
        uint64_t before = calls();
        EXPECT_EQ(DftiSetValueDM(fake_handle(3), parameter, 0x6b000000 + parameter), 0x0000000a00000000ll);
        check_common(parameter, before);
        EXPECT_EQ(low32(wox_last_call.gpr[2]), 0x6b000000u + parameter);
    }
    uint64_t before = calls();
    // Parameter 1004 takes a 64-bit integer, which must arrive whole.
    EXPECT_EQ(DftiSetValueDM(fake_handle(3), 1004, int64_t{0x7766554433221100}), 0x0000000a00000000ll);
    check_common(1004, before);
    EXPECT_EQ(wox_last_call.gpr[2], 0x7766554433221100ull);
}

TEST_F(Cluster, SetValueRefusesOtherParametersWith2) {
    // The neighbours of the accepted numbers, and a negative one, are all refused with 2 and make
    // no call.
    for (int parameter : {0, 3, 6, 12, 17, 1003, 1005, -4}) {
        uint64_t before = calls();
        EXPECT_EQ(DftiSetValueDM(fake_handle(3), parameter, int64_t{1}), 2) << parameter;
        EXPECT_EQ(calls(), before);
    }
}

// Each mixed-case name resolves, and its lower-case and upper-case spellings, with or without a
// trailing underscore, resolve to the same address.
TEST_F(Cluster, LowerAndUpperCaseSpellingsAreTheSameFunctions) {
    void* library = dlopen("libwox_rt.so.2", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    for (std::string mixed : {"DftiCreateDescriptorDM", "DftiComputeForwardDM", "DftiComputeBackwardDM",
                              "DftiGetValueDM", "DftiSetValueDM"}) {
        std::string lower = mixed, upper = mixed;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        void* function = dlsym(library, mixed.c_str());
        ASSERT_NE(function, nullptr) << mixed;
        for (const std::string& spelling : {lower, lower + "_", upper, upper + "_"})
            EXPECT_EQ(dlsym(library, spelling.c_str()), function) << spelling;
    }
}

// ---------------------------------------------------------------- failed resolution
class ClusterFailure : public ::testing::Test {
protected:
    // Runs only with the empty library directory first on the path, where the core's routines
    // cannot be resolved.
    void SetUp() override {
        REQUIRE_EMPTY_STANDINS();
        install_returning_handler();
    }
};

// The retry must give the same counts as the first attempt, so a failed resolution is not
// remembered between calls.
TEST_F(ClusterFailure, WrappersCallTheExitServiceOnceMoreAndReturn0) {
    char in, out;
    dfti_cluster_handle made = nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt ? "retry" : "first");
        int before = handler_calls.load();
        // Resolution comes before the dimension check.
        EXPECT_EQ(DftiCreateDescriptorDM(intptr_t{1}, &made, 35, 32, int64_t{0}, int64_t{8}), 0);
        // One exit call for the failed resolution and one more before returning 0.
        EXPECT_EQ(handler_calls.load() - before, 2);
        before = handler_calls.load();
        EXPECT_EQ(DftiSetValueDM(fake_handle(1), 3, int64_t{1}), 0);
        EXPECT_EQ(handler_calls.load() - before, 2);
        before = handler_calls.load();
        EXPECT_EQ(DftiGetValueDM(fake_handle(1), 11, &in), 0);
        EXPECT_EQ(handler_calls.load() - before, 2);
        // Two slots, each resolved (one exit call each), then one more call.
        before = handler_calls.load();
        EXPECT_EQ(DftiComputeForwardDM(fake_handle(1), &in, &out), 0);
        EXPECT_EQ(handler_calls.load() - before, 3);
        before = handler_calls.load();
        EXPECT_EQ(DftiComputeBackwardDM(fake_handle(1), &in, &out), 0);
        EXPECT_EQ(handler_calls.load() - before, 3);
    }
    // No failed creation writes the handle.
    EXPECT_EQ(made, nullptr);
}

}  // namespace
