// The FFT call-through stubs (host, offload and cluster) pass exactly their
// declared parameters: the back end finds them in a fresh argument area of
// the stub's own, and the caller's stack words beyond them are not passed
// on, on the first call and on later ones.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "abi_call.h"
#include "entries_fixture.h"
#include "fft_test_common.h"

using namespace fft_test;

namespace {

using wox_test::EntryRow;
using wox_test::patterned_call;

// The FFT call-through, offload and cluster stubs: the call-form rows of
// the FFT tables.
std::vector<EntryRow> fft_call_rows() {
    std::vector<EntryRow> all, rows;
    std::string error;
    if (!wox_test::load_entries(WOX_ENTRIES_TSV, all, error)) ADD_FAILURE() << error;
    for (EntryRow& row : all)
        if (row.kind == "call" && row.family == "fft") rows.push_back(std::move(row));
    return rows;
}

TEST(FftCallThrough, DeclaredParametersOnlyInAFreshArea) {
    REQUIRE_FFT_STANDINS();
    install_returning_handler();
    std::vector<EntryRow> rows = fft_call_rows();
    ASSERT_FALSE(rows.empty()) << "no call-form rows of the FFT tables";
    void* library = dlopen("libwox_rt.so.2", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    int handler_before = handler_calls.load();
    uint64_t seed = 0xf0f0;
    for (const EntryRow& row : rows) {
        void* function = dlsym(library, row.function.c_str());
        ASSERT_NE(function, nullptr) << row.function;
        for (const char* which : {"first", "later"}) {
            SCOPED_TRACE(row.function + " (" + which + " call)");
            AbiCall call = patterned_call(function, seed++);
            uint64_t before = wox_last_call.calls;
            wox_abi_call(&call);
            ASSERT_EQ(wox_last_call.calls, before + 1);
            ASSERT_STREQ(wox_last_call.name, row.backend.c_str());
            EXPECT_NE(wox_last_call.entry_rsp, call.rsp_before - 8) << "ran on the caller's frame";
            // Declared stack parameters are copies; the words above them are
            // not the caller's words of the same positions.
            int top = row.words > 6 ? row.words : 6;
            for (int position = 7; position <= top; ++position)
                EXPECT_EQ(wox_last_call.stack[position - 7], call.stack[position - 7]) << "word " << position;
            for (int position = top + 1; position <= top + 4; ++position)
                EXPECT_NE(wox_last_call.stack[position - 7], call.stack[position - 7])
                    << "undeclared word " << position << " passed on";
            EXPECT_EQ(std::memcmp(call.stack_after, call.stack, sizeof call.stack), 0);
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_EQ(handler_calls.load(), handler_before);
}

}  // namespace
