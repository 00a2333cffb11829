// The FFT call-through stubs (host, offload and cluster) pass exactly their
// declared parameters: the back end finds them in a fresh argument area of
// the stub's own, and the caller's stack words beyond them are not passed
// on, on the first call and on later ones.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "abi_call.h"
#include "fft_test_common.h"

using namespace fft_test;

namespace {

struct Row {
    std::string function, backend, resolver;
    int words = 0;
};

std::vector<Row> fft_call_rows() {
    std::vector<Row> rows;
    std::ifstream in(WOX_ENTRIES_TSV);
    std::string line;
    static const std::regex fft_name("fftw|[Dd]fti|DFTI|cdft");
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells;
        std::string cell;
        std::istringstream stream(line);
        while (std::getline(stream, cell, '\t')) cells.push_back(cell);
        if (cells.size() < 9 || cells[4] != "call" || !std::regex_search(cells[0], fft_name)) continue;
        rows.push_back({cells[0], cells[2], cells[3], std::stoi(cells[5])});
    }
    return rows;
}

uint64_t mix(uint64_t& state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

AbiCall patterned_call(void* function, uint64_t seed) {
    AbiCall call{};
    call.function = function;
    uint64_t state = seed;
    for (auto& word : call.gpr) word = mix(state);
    for (auto& reg : call.xmm)
        for (int half = 0; half < 2; ++half) {
            uint64_t word = mix(state);
            std::memcpy(reg + 8 * half, &word, 8);
        }
    for (auto& word : call.callee_saved) word = mix(state);
    for (auto& word : call.stack) word = mix(state);
    return call;
}

TEST(FftCallThrough, DeclaredParametersOnlyInAFreshArea) {
    REQUIRE_FFT_STANDINS();
    install_returning_handler();
    std::vector<Row> rows = fft_call_rows();
    ASSERT_EQ(rows.size(), 584u) << "FFT call-through, offload and cluster stubs in the tables";
    void* library = dlopen("libwox_rt.so.2", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    int handler_before = handler_calls.load();
    uint64_t seed = 0xf0f0;
    for (const Row& row : rows) {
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
