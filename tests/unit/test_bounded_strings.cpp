// Bounded string and memory functions, their constraint handlers and the
// memory primitives.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "wox_rt_service.h"

namespace {

// One recorded handler call. `first_byte` is sampled during the call, so a test can tell whether
// the destination was cleared before the handler ran or only afterwards.
struct HandlerCall {
    std::string message;
    void* pointer;
    int error;
    char first_byte;  // of the watched destination, when the handler ran
};

// The handlers are plain function pointers with no context argument, so what they record goes into
// these globals. SetUp clears them before each test.
std::vector<HandlerCall> mem_calls;
std::vector<HandlerCall> str_calls;
// Points into the destination of the running case. TearDown resets it so a later test never
// samples a buffer that has gone out of scope.
const char* watched = nullptr;

// Returns the byte under `watched` when the handler runs, or '\0' when no destination is being
// watched, so cases with a null destination never read through a null pointer.
char watched_byte() { return watched ? *watched : '\0'; }

// A null message is stored as "<null>" because a std::string cannot be built from a null pointer.
// The same holds in record_str.
void record_mem(const char* message, void* pointer, int error) {
    mem_calls.push_back({message ? message : "<null>", pointer, error, watched_byte()});
}

void record_str(const char* message, void* pointer, int error) {
    str_calls.push_back({message ? message : "<null>", pointer, error, watched_byte()});
}

// Installs recording handlers on both slots and puts the previous ones back.
// (A slot that was still null comes back as the ignore handler, which
// behaves the same.)
class BoundedTest : public ::testing::Test {
protected:
    // The globals are cleared before the recorders are installed, so no earlier test's calls leak
    // into this one. The setters return the handler they replace, and that handler is kept for
    // TearDown.
    void SetUp() override {
        mem_calls.clear();
        str_calls.clear();
        watched = nullptr;
        previous_mem_ = wox_serv_set_mem_constraint_handler_s(record_mem);
        previous_str_ = wox_serv_set_str_constraint_handler_s(record_str);
    }
    // Puts back exactly the handlers saved in SetUp, so the recorders never outlive the fixture.
    void TearDown() override {
        wox_serv_set_mem_constraint_handler_s(previous_mem_);
        wox_serv_set_str_constraint_handler_s(previous_str_);
        watched = nullptr;
    }

    // Exactly one call on `calls` with this text and code and a null
    // pointer, none on `others`; or no call at all when message is null.
    static void ExpectViolation(const std::vector<HandlerCall>& calls, const std::vector<HandlerCall>& others,
                                const char* message, int code) {
        // The streamed message is only evaluated when the expectation fails, so front() is reached
        // only when `others` is non-empty. The same holds for calls.front() below.
        EXPECT_TRUE(others.empty()) << "handler of the other kind was called: " << others.front().message;
        if (!message) {
            EXPECT_TRUE(calls.empty()) << "unexpected violation: " << calls.front().message;
            return;
        }
        // A fatal assertion here returns from this helper only, not from the test. It keeps
        // calls[0] below from indexing an empty vector.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].message, message);
        EXPECT_EQ(calls[0].pointer, nullptr);
        EXPECT_EQ(calls[0].error, code);
    }
    static void ExpectStrViolation(const char* message, int code) {
        ExpectViolation(str_calls, mem_calls, message, code);
    }
    static void ExpectMemViolation(const char* message, int code) {
        ExpectViolation(mem_calls, str_calls, message, code);
    }

private:
    wox_constraint_handler_t previous_mem_ = nullptr;
    wox_constraint_handler_t previous_str_ = nullptr;
};

// The test name of a case: its own name.
struct CaseName {
    // gtest only accepts test names made of letters, digits and underscores, and each name must be
    // unique. Every table below uses camel-case names for that reason.
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

// ------------------------------------------------------------ memcpy_s

enum class After { kUntouched, kZeroed, kCopied };

// One memcpy_s case. The two null flags pass nullptr in place of the real buffer or source.
// `message` is null when no violation is expected, and `after` tells what the 16-byte destination
// must hold afterwards.
struct MemcpyCase {
    const char* name;
    bool null_dest;
    size_t dmax;
    bool null_src;
    size_t smax;
    int code;
    const char* message;
    After after;
};

// A case prints as its name: a stable label for the test listing.
void PrintTo(const MemcpyCase& c, std::ostream* out) { *out << c.name; }

class MemcpyTable : public BoundedTest, public ::testing::WithParamInterface<MemcpyCase> {};

// The destination starts as sixteen 'D' sentinels. The source has 16 characters plus a terminator,
// so the largest case (smax 16) never reads past the array.
TEST_P(MemcpyTable, CodeMessageAndDestination) {
    const MemcpyCase& c = GetParam();
    std::array<char, 16> dest;
    dest.fill('D');
    const char source[] = "0123456789ABCDEF";
    watched = dest.data();

    const int code = wox_serv_memcpy_s(c.null_dest ? nullptr : dest.data(), c.dmax, c.null_src ? nullptr : source,
                                       c.smax);
    EXPECT_EQ(code, c.code);
    ExpectMemViolation(c.message, c.code);
    if (c.message && !c.null_dest) {
        // Checks the order of operations: for a zeroing failure the handler must already see '\0',
        // so the destination is cleared before the handler is invoked.
        EXPECT_EQ(mem_calls[0].first_byte, c.after == After::kZeroed ? '\0' : 'D');
    }

    // Builds the expected bytes from the case. For ZeroSmax (dmax 8, kZeroed), bytes 0-7 are '\0'
    // and 8-15 stay 'D'. For SmaxBelowDmax (smax 3, kCopied), the bytes are "012" and then 'D'.
    for (size_t i = 0; i < dest.size(); ++i) {
        char expected = 'D';
        if (c.after == After::kZeroed && i < c.dmax) expected = '\0';
        if (c.after == After::kCopied && i < c.smax) expected = source[i];
        EXPECT_EQ(dest[i], expected) << "byte " << i;
    }
}

// The "Beats" cases fix the order of the checks: a null dest is reported before dmax 0, and smax 0
// before a null src. Failures in dest or dmax leave the buffer untouched. Failures in smax or src
// zero the first dmax bytes. Codes: 400 null, 401 zero, 403 too large.
INSTANTIATE_TEST_SUITE_P(
    Checks, MemcpyTable,
    ::testing::Values(
        MemcpyCase{"NullDest", true, 8, false, 4, 400, "memcpy_s: dest is NULL", After::kUntouched},
        MemcpyCase{"NullDestBeatsZeroDmax", true, 0, true, 0, 400, "memcpy_s: dest is NULL", After::kUntouched},
        MemcpyCase{"ZeroDmax", false, 0, false, 4, 401, "memcpy_s: dmax is 0", After::kUntouched},
        MemcpyCase{"DmaxAboveMax", false, size_t{WOX_MEM_MAX} + 1, false, 4, 403, "memcpy_s: dmax exceeds max",
                   After::kUntouched},
        MemcpyCase{"ZeroSmax", false, 8, false, 0, 401, "memcpy_s: smax is 0", After::kZeroed},
        MemcpyCase{"ZeroSmaxBeatsNullSrc", false, 8, true, 0, 401, "memcpy_s: smax is 0", After::kZeroed},
        MemcpyCase{"SmaxAboveDmax", false, 8, false, 9, 403, "memcpy_s: smax exceeds dmax", After::kZeroed},
        MemcpyCase{"NullSrc", false, 8, true, 4, 400, "memcpy_s: src is NULL", After::kZeroed},
        MemcpyCase{"SmaxEqualsDmax", false, 8, false, 8, 0, nullptr, After::kCopied},
        MemcpyCase{"SmaxBelowDmax", false, 8, false, 3, 0, nullptr, After::kCopied},
        MemcpyCase{"WholeBuffer", false, 16, false, 16, 0, nullptr, After::kCopied}),
    CaseName());

// Both pointers index one shared buffer. The offsets place dest and src relative to each other,
// and dmax and smax give the lengths of the ranges.
struct OverlapCase {
    const char* name;
    int dest_offset;
    int src_offset;
    size_t dmax;
    size_t smax;
    int code;
};

void PrintTo(const OverlapCase& c, std::ostream* out) { *out << c.name; }

class MemcpyOverlap : public BoundedTest, public ::testing::WithParamInterface<OverlapCase> {};

// On success the expected bytes come from memmove of smax bytes. On failure, dest's whole dmax
// range is zeroed and the source bytes outside it survive.
TEST_P(MemcpyOverlap, RejectsOnlyRealOverlap) {
    const OverlapCase& c = GetParam();
    char buffer[] = "abcdefghijklmnop";
    char original[sizeof buffer];
    std::memcpy(original, buffer, sizeof buffer);
    char* dest = buffer + c.dest_offset;
    const char* src = buffer + c.src_offset;

    EXPECT_EQ(wox_serv_memcpy_s(dest, c.dmax, src, c.smax), c.code);
    char expected[sizeof buffer];
    std::memcpy(expected, original, sizeof buffer);
    if (c.code == 0) {
        std::memmove(expected + c.dest_offset, original + c.src_offset, c.smax);
        ExpectMemViolation(nullptr, 0);
    } else {
        std::memset(expected + c.dest_offset, 0, c.dmax);
        ExpectMemViolation("memcpy_s: overlap undefined", 404);
    }
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(expected, sizeof expected));
}

// Overlap is judged against dest's full dmax, not just the smax bytes written. In
// SrcInsideDestDmax, the copy would only write bytes 0-1, yet the source at 3 lies inside dest's
// range 0-3, giving 404. Identical addresses and ranges that only touch are accepted.
INSTANTIATE_TEST_SUITE_P(Checks, MemcpyOverlap,
                         ::testing::Values(OverlapCase{"EqualAddresses", 0, 0, 8, 8, 0},
                                           OverlapCase{"DestOneAboveSrc", 1, 0, 4, 2, 404},
                                           OverlapCase{"DestInsideSrcRange", 5, 2, 8, 4, 404},
                                           OverlapCase{"SrcInsideDestDmax", 0, 3, 4, 2, 404},
                                           OverlapCase{"DestRightAfterSrc", 4, 0, 4, 4, 0},
                                           OverlapCase{"SrcRightAfterDest", 0, 4, 4, 4, 0}),
                         CaseName());

// MAP_NORESERVE lets the largest allowed dmax be mapped without committing memory; only the
// touched pages get backed. If the mapping fails, the test is skipped rather than failed.
TEST_F(BoundedTest, MemcpyAcceptsTheLargestDestination) {
    const size_t size = WOX_MEM_MAX;
    void* area = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED) GTEST_SKIP() << "cannot map 256 MiB";
    auto* dest = static_cast<char*>(area);
    // This sentinel shows that only smax bytes are written, even when dmax is the maximum.
    dest[1] = 'D';
    const char source[] = "s";
    EXPECT_EQ(wox_serv_memcpy_s(dest, size, source, 1), 0);
    EXPECT_EQ(dest[0], 's');
    EXPECT_EQ(dest[1], 'D');
    ExpectMemViolation(nullptr, 0);
    munmap(area, size);
}

// ------------------------------------------------------------ strncpy_s

// The destination after a call: untouched, emptied (first byte 0 only), or
// holding a string with every later byte untouched.
struct StringState {
    // kEmptied only promises a '\0' first byte. ExpectState skips the bytes below dmax for this
    // kind.
    enum Kind { kUntouched, kEmptied, kHolds } kind;
    const char* text;
};
constexpr StringState kUntouched{StringState::kUntouched, nullptr};
constexpr StringState kEmptied{StringState::kEmptied, nullptr};
constexpr StringState Holds(const char* text) { return {StringState::kHolds, text}; }

// Leaves 'X' bytes beyond the largest dmax, so a write past the bound changes a byte that
// ExpectState checks.
constexpr size_t kDestSize = WOX_STR_MAX + 8;

// Compares a destination that started as `initial` padded with 'X'. An
// emptied destination may keep bytes of a partial copy after its first
// byte, but nothing at or beyond dmax changes.
void ExpectState(const std::vector<char>& dest, const std::string& initial, size_t dmax, const StringState& state) {
    std::vector<char> expected(dest.size(), 'X');
    std::memcpy(expected.data(), initial.data(), initial.size());
    if (state.kind == StringState::kHolds) std::memcpy(expected.data(), state.text, std::strlen(state.text) + 1);
    const bool emptied = state.kind == StringState::kEmptied;
    if (emptied) {
        ASSERT_EQ(dest[0], '\0');
    }
    // ASSERT stops at the first wrong byte instead of reporting thousands of mismatches across the
    // buffer.
    for (size_t i = emptied ? dmax : 0; i < dest.size(); ++i) ASSERT_EQ(dest[i], expected[i]) << "byte " << i;
}

struct StringCase {
    const char* name;
    const char* initial;  // destination content before the call ('X' after it)
    bool null_dest;
    size_t dmax;
    const char* src;
    size_t slen;
    int code;
    const char* message;
    StringState after;
};

void PrintTo(const StringCase& c, std::ostream* out) { *out << c.name; }

class StrncpyTable : public BoundedTest, public ::testing::WithParamInterface<StringCase> {};

// strncpy_s ignores the old content, so the initial text is copied without a terminator. The 'X'
// padding follows it directly.
TEST_P(StrncpyTable, CodeMessageAndDestination) {
    const StringCase& c = GetParam();
    std::vector<char> dest(kDestSize, 'X');
    std::memcpy(dest.data(), c.initial, std::strlen(c.initial));
    watched = dest.data();

    EXPECT_EQ(wox_serv_strncpy_s(c.null_dest ? nullptr : dest.data(), c.dmax, c.src, c.slen), c.code);
    ExpectStrViolation(c.message, c.code);
    if (c.message && !c.null_dest) {
        // For untouched or successful cases, dest[0] is unchanged after the call, so it equals
        // what the handler saw. For emptied cases, the handler must already have seen the cleared
        // byte.
        EXPECT_EQ(str_calls[0].first_byte, c.after.kind == StringState::kEmptied ? '\0' : dest[0]);
    }
    ExpectState(dest, c.initial, c.dmax, c.after);
}

// kLongSource is longer than any allowed slen. kMaxSource plus its terminator exactly fills the
// largest allowed dmax, as LargestSizes checks.
const std::string kLongSource(5000, 's');
const std::string kMaxSource(WOX_STR_MAX - 1, 'm');

// Unlike memcpy_s, a null src or bad slen empties the destination, and the null src check comes
// before slen 0. CutNeedsRoomForTerminator: slen 2 copies "ab", which needs 3 bytes, more than
// dmax 2. Likewise LongSourceCutAtMax would need dmax+1 bytes.
INSTANTIATE_TEST_SUITE_P(
    Checks, StrncpyTable,
    ::testing::Values(
        StringCase{"NullDest", "", true, 8, "abc", 4, 400, "strncpy_s: dest is null", kUntouched},
        StringCase{"ZeroDmax", "old", false, 0, "abc", 4, 401, "strncpy_s: dmax is 0", kUntouched},
        StringCase{"DmaxAboveMax", "old", false, 4097, "abc", 4, 403, "strncpy_s: dmax exceeds max", kUntouched},
        StringCase{"NullSrc", "old", false, 8, nullptr, 4, 400, "strncpy_s: src is null", kEmptied},
        StringCase{"ZeroSlen", "old", false, 8, "abc", 0, 401, "strncpy_s: slen is zero", kEmptied},
        StringCase{"SlenAboveMax", "old", false, 8, "abc", 4097, 403, "strncpy_s: slen exceeds max", kEmptied},
        StringCase{"NullSrcBeatsZeroSlen", "old", false, 8, nullptr, 0, 400, "strncpy_s: src is null", kEmptied},
        StringCase{"Fits", "old", false, 4, "abc", 4096, 0, nullptr, Holds("abc")},
        StringCase{"NoRoomForTerminator", "old", false, 3, "abc", 4096, 406,
                   "strncpy_s: not enough space for src", kEmptied},
        StringCase{"CutNeedsRoomForTerminator", "old", false, 2, "abc", 2, 406,
                   "strncpy_s: not enough space for src", kEmptied},
        StringCase{"CutAfterSlen", "old", false, 3, "abc", 2, 0, nullptr, Holds("ab")},
        StringCase{"EmptySource", "old", false, 1, "", 1, 0, nullptr, Holds("")},
        StringCase{"LargestSizes", "", false, 4096, kMaxSource.c_str(), 4096, 0, nullptr, Holds(kMaxSource.c_str())},
        StringCase{"LongSourceCutAtMax", "", false, 4096, kLongSource.c_str(), 4096, 406,
                   "strncpy_s: not enough space for src", kEmptied}),
    CaseName());

// All cases share the 16-byte buffer "abcdef" and pass slen 8. Unlike memcpy_s, equal addresses
// are rejected here. The passing case is dest [0,3) with the source "ef" starting at 4, which
// yields "ef".
TEST_F(BoundedTest, StrncpyOverlapCases) {
    struct Case {
        const char* name;
        int dest_offset;
        int src_offset;
        size_t dmax;
        int code;
    };
    const Case cases[] = {
        {"EqualAddresses", 0, 0, 8, 404},
        {"SourceInsideDestination", 0, 2, 8, 404},
        {"DestinationInsideSource", 3, 0, 4, 404},
        {"DestinationEndsBeforeSource", 0, 4, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case because ExpectStrViolation demands exactly one call.
        str_calls.clear();
        char buffer[16] = "abcdef";
        char* dest = buffer + c.dest_offset;
        EXPECT_EQ(wox_serv_strncpy_s(dest, c.dmax, buffer + c.src_offset, 8), c.code);
        if (c.code == 0) {
            EXPECT_STREQ(dest, "ef");
            ExpectStrViolation(nullptr, 0);
        } else {
            EXPECT_EQ(dest[0], '\0');
            ExpectStrViolation("strncpy_s: overlapping objects", 404);
        }
    }
}

// ------------------------------------------------------------ strncat_s

class StrncatTable : public BoundedTest, public ::testing::WithParamInterface<StringCase> {};

// strncat_s appends to the existing string, so the initial text goes in with its terminator. The
// expected initial state includes that terminator as well.
TEST_P(StrncatTable, CodeMessageAndDestination) {
    const StringCase& c = GetParam();
    std::vector<char> dest(kDestSize, 'X');
    std::memcpy(dest.data(), c.initial, std::strlen(c.initial) + 1);
    const std::string initial(c.initial, std::strlen(c.initial) + 1);
    watched = dest.data();

    EXPECT_EQ(wox_serv_strncat_s(c.null_dest ? nullptr : dest.data(), c.dmax, c.src, c.slen), c.code);
    ExpectStrViolation(c.message, c.code);
    if (c.message && !c.null_dest) {
        EXPECT_EQ(str_calls[0].first_byte, c.after.kind == StringState::kEmptied ? '\0' : dest[0]);
    }
    ExpectState(dest, initial, c.dmax, c.after);
}

// Order of checks: a null dest, then a null src, then slen above the maximum, each ahead of dmax
// 0. Unlike strncpy_s, these failures leave the destination untouched, and slen 0 is accepted as
// appending nothing. TerminatorJustOutside: the null sits at index 4, equal to dmax 4, so the
// destination counts as unterminated.
INSTANTIATE_TEST_SUITE_P(
    Checks, StrncatTable,
    ::testing::Values(
        StringCase{"NullDest", "abc", true, 8, "de", 4, 400, "strncat_s: dest is null", kUntouched},
        StringCase{"NullSrc", "abc", false, 8, nullptr, 4, 400, "strncat_s: src is null", kUntouched},
        StringCase{"NullSrcBeatsZeroDmax", "abc", false, 0, nullptr, 4, 400, "strncat_s: src is null", kUntouched},
        StringCase{"SlenAboveMax", "abc", false, 8, "de", 4097, 403, "strncat_s: slen exceeds max", kUntouched},
        StringCase{"SlenBeatsZeroDmax", "abc", false, 0, "de", 4097, 403, "strncat_s: slen exceeds max",
                   kUntouched},
        StringCase{"ZeroDmax", "abc", false, 0, "de", 4, 401, "strncat_s: dmax is 0", kUntouched},
        StringCase{"DmaxAboveMax", "abc", false, 4097, "de", 4, 403, "strncat_s: dmax exceeds max", kUntouched},
        StringCase{"Appends", "abc", false, 6, "de", 4096, 0, nullptr, Holds("abcde")},
        StringCase{"NoRoom", "abc", false, 5, "de", 4096, 406, "strncat_s: not enough space for src", kEmptied},
        StringCase{"ZeroSlenAppendsNothing", "abc", false, 4, "de", 0, 0, nullptr, Holds("abc")},
        StringCase{"CutAfterSlen", "abc", false, 5, "de", 1, 0, nullptr, Holds("abcd")},
        StringCase{"CutNeedsRoomForTerminator", "abc", false, 5, "de", 2, 406,
                   "strncat_s: not enough space for src", kEmptied},
        StringCase{"EmptySourceIntoFullDestination", "abc", false, 4, "", 4, 0, nullptr, Holds("abc")},
        StringCase{"OntoEmptyString", "", false, 3, "de", 8, 0, nullptr, Holds("de")},
        StringCase{"Unterminated", "abcdefgh", false, 4, "de", 4, 407, "strncat_s: dest unterminated", kEmptied},
        StringCase{"TerminatorJustOutside", "abcd", false, 4, "", 4, 407, "strncat_s: dest unterminated",
                   kEmptied},
        StringCase{"LargestSizes", "", false, 4096, kMaxSource.c_str(), 4096, 0, nullptr,
                   Holds(kMaxSource.c_str())}),
    CaseName());

// Each case uses dmax 8 and slen 8 inside a buffer of 'X'. Overlap counts dest's whole dmax range.
// In AppendRunsIntoSource, dest "a" is short, but its 8-byte range reaches "xyz" at index 2.
TEST_F(BoundedTest, StrncatOverlapCases) {
    struct Case {
        const char* name;
        const char* content;  // placed at the start of the buffer; '_' stands for a null byte
        int dest_offset;
        int src_offset;
        int code;
    };
    const Case cases[] = {
        {"SourceInsideDestinationString", "ab_", 0, 1, 404},
        {"AppendRunsIntoSource", "a_xyz_", 0, 2, 404},
        {"SourceRunsIntoDestination", "abc__", 3, 0, 404},
        {"SourceEndsBeforeDestination", "ab__", 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        str_calls.clear();
        char buffer[16];
        std::memset(buffer, 'X', sizeof buffer);
        // The loop stops at the content literal's own terminator, so '_' places embedded null
        // bytes that the literal itself could not hold.
        for (size_t i = 0; c.content[i]; ++i) buffer[i] = c.content[i] == '_' ? '\0' : c.content[i];
        char* dest = buffer + c.dest_offset;
        EXPECT_EQ(wox_serv_strncat_s(dest, 8, buffer + c.src_offset, 8), c.code);
        if (c.code == 0) {
            EXPECT_STREQ(dest, "ab");
            ExpectStrViolation(nullptr, 0);
        } else {
            EXPECT_EQ(dest[0], '\0');
            ExpectStrViolation("strncat_s: overlapping objects", 404);
        }
    }
}

// ------------------------------------------------------------ strnlen_s

TEST_F(BoundedTest, StrnlenResultsAndViolations) {
    // The storage has no terminator anywhere. at5 leaves 59 readable bytes, so dmax 40 bounds the
    // scan inside the array, and the result must be 40.
    alignas(16) char storage[64];
    std::memset(storage, 'a', sizeof storage);
    char* at5 = storage + 5;  // 5 above a 16-byte boundary, 40 characters and more 'a' after them
    const std::string long_text(5000, 'l');
    struct Case {
        const char* name;
        const char* string;
        size_t dmax;
        size_t length;
        const char* message;
        int code;
    };
    // A null string returns 0 before any dmax check, so dmax 0 raises nothing. With a bad dmax,
    // the length is 0 together with a violation. A 5000-character string is capped at 4096.
    const Case cases[] = {
        {"NullString", nullptr, 8, 0, nullptr, 0},
        {"NullStringIgnoresBadDmax", nullptr, 0, 0, nullptr, 0},
        {"CutAtDmax", "abc", 2, 2, nullptr, 0},
        {"Terminated", "abc", 10, 3, nullptr, 0},
        {"Empty", "", 1, 0, nullptr, 0},
        {"NoTerminatorWithinDmax", at5, 40, 40, nullptr, 0},
        {"LargestDmax", long_text.c_str(), 4096, 4096, nullptr, 0},
        {"ZeroDmax", "abc", 0, 0, "strnlen_s: dmax is 0", 401},
        {"DmaxAboveMax", "abc", 4097, 0, "strnlen_s: dmax exceeds max", 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        str_calls.clear();
        EXPECT_EQ(wox_serv_strnlen_s(c.string, c.dmax), c.length);
        ExpectStrViolation(c.message, c.code);
    }
}

// A readable page followed by an inaccessible one: any read past the
// readable page faults.
class GuardedPage : public BoundedTest {
protected:
    // Two pages are mapped and the second is made inaccessible. A failing ASSERT in SetUp ends the
    // test before any case runs.
    void SetUp() override {
        BoundedTest::SetUp();
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* area = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(area, MAP_FAILED);
        area_ = static_cast<char*>(area);
        ASSERT_EQ(mprotect(area_ + page_, page_, PROT_NONE), 0);
    }
    void TearDown() override {
        // area_ stays null if SetUp failed before mapping, so nothing is unmapped then.
        if (area_) munmap(area_, 2 * page_);
        BoundedTest::TearDown();
    }
    char* page_end() const { return area_ + page_; }

    size_t page_ = 0;
    char* area_ = nullptr;
};

TEST_F(GuardedPage, StrnlenReadsNothingAtOrBeyondDmax) {
    // Every start alignment, every size up to several blocks, and a null
    // byte at every position (or none): the last allowed byte is the last
    // readable one.
    for (size_t dmax = 1; dmax <= 100; ++dmax) {
        // The string ends exactly at the guard page, and its start address shifts with dmax to
        // cover every alignment. null_at == dmax leaves no terminator, so the result must be dmax,
        // and any read at or past dmax faults.
        char* string = page_end() - dmax;
        for (size_t null_at = 0; null_at <= dmax; ++null_at) {
            std::memset(string, 'a', dmax);
            if (null_at < dmax) string[null_at] = '\0';
            ASSERT_EQ(wox_serv_strnlen_s(string, dmax), null_at) << "dmax " << dmax << ", null at " << null_at;
        }
    }
    std::memset(area_, 'a', page_);
    EXPECT_EQ(wox_serv_strnlen_s(page_end() - WOX_STR_MAX, WOX_STR_MAX), size_t{WOX_STR_MAX});
    ExpectStrViolation(nullptr, 0);
}

TEST_F(GuardedPage, StrnlenStopsAtTheTerminatorBeforeTheBound) {
    // The terminator is the page's last byte while dmax reaches far beyond.
    for (size_t length = 0; length <= 64; ++length) {
        // The terminator is the last readable byte, while dmax reaches into the guard page. The
        // scan must stop at the terminator without touching the next page.
        char* string = page_end() - length - 1;
        std::memset(string, 'a', length);
        string[length] = '\0';
        ASSERT_EQ(wox_serv_strnlen_s(string, WOX_STR_MAX), length) << "length " << length;
    }
}

// ------------------------------------------------------------ handlers

TEST(ConstraintHandlers, SettersReturnTheSlotsPreviousContent) {
    // A fresh process: the slots are still null there.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // The threadsafe style re-runs the test binary for the child, so the child starts with both
    // handler slots never set. The child reports how many checks failed through its exit code, and
    // _Exit skips destructors and exit handlers.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The returns show how a slot reads back: null while never set; the ignore handler after null
    // was stored; otherwise the handler stored last.
    EXPECT_EXIT(
        {
            int failures = 0;
            // Violations before any installation go to the ignore handler.
            failures += wox_serv_strncpy_s(nullptr, 4, "a", 1) != 400;
            failures += wox_serv_memcpy_s(nullptr, 4, "a", 1) != 400;

            failures += wox_serv_set_str_constraint_handler_s(nullptr) != nullptr;
            failures += wox_serv_set_str_constraint_handler_s(record_str) != wox_serv_ignore_handler_s;
            failures += wox_serv_set_str_constraint_handler_s(nullptr) != record_str;

            failures += wox_serv_set_mem_constraint_handler_s(record_mem) != nullptr;
            failures += wox_serv_set_mem_constraint_handler_s(nullptr) != record_mem;
            failures += wox_serv_set_mem_constraint_handler_s(record_mem) != wox_serv_ignore_handler_s;
            std::_Exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
    // Restores the death-test style so later tests keep their configured setting.
    GTEST_FLAG_SET(death_test_style, style);
}

// A non-null pointer and a negative code show that each invoker forwards its arguments as given,
// and only to the handler of its own kind.
TEST_F(BoundedTest, InvokersPassTheirArgumentsUnchanged) {
    int marker = 0;
    wox_serv_invoke_safe_str_constraint_handler("string text", &marker, 123);
    EXPECT_TRUE(mem_calls.empty());
    ASSERT_EQ(str_calls.size(), 1u);
    EXPECT_EQ(str_calls[0].message, "string text");
    EXPECT_EQ(str_calls[0].pointer, &marker);
    EXPECT_EQ(str_calls[0].error, 123);

    str_calls.clear();
    wox_serv_invoke_safe_mem_constraint_handler("memory text", &marker, -5);
    EXPECT_TRUE(str_calls.empty());
    ASSERT_EQ(mem_calls.size(), 1u);
    EXPECT_EQ(mem_calls[0].message, "memory text");
    EXPECT_EQ(mem_calls[0].pointer, &marker);
    EXPECT_EQ(mem_calls[0].error, -5);
}

TEST_F(BoundedTest, ReplacedHandlerTakesEffectAtOnce) {
    // Storing null installs the ignore handler. The violation still returns 400 but records
    // nothing, and TearDown restores the saved handler afterwards.
    wox_serv_set_str_constraint_handler_s(nullptr);  // the ignore handler
    EXPECT_EQ(wox_serv_strncpy_s(nullptr, 4, "a", 1), 400);
    EXPECT_TRUE(str_calls.empty());
    EXPECT_EQ(wox_serv_set_str_constraint_handler_s(record_str), wox_serv_ignore_handler_s);
    EXPECT_EQ(wox_serv_strncpy_s(nullptr, 4, "a", 1), 400);
    ExpectStrViolation("strncpy_s: dest is null", 400);
}

// ------------------------------------------------------------ primitives

TEST(MemoryPrimitives, SetFillsExactlyTheRange) {
    // A 16-byte margin before the range and offsets 0-7 cover every start alignment. The largest
    // end, 16 + 7 + 150, stays inside the 256 bytes, so bytes past the range are checked too.
    for (size_t offset = 0; offset < 8; ++offset) {
        for (uint32_t length = 0; length <= 150; ++length) {
            unsigned char buffer[256];
            unsigned char expected[256];
            std::memset(buffer, 0x11, sizeof buffer);
            std::memset(expected, 0x11, sizeof expected);
            std::memset(expected + 16 + offset, 0xA5, length);
            wox_serv_mem_prim_set(buffer + 16 + offset, length, 0xA5);
            ASSERT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0) << "offset " << offset << ", length " << length;
        }
    }
}

TEST(MemoryPrimitives, MoveMatchesMemmoveForEveryAlignmentAndOverlap) {
    unsigned char pattern[256];
    // Since 7 is odd, i*7+3 modulo 256 gives all 256 bytes distinct values, so any misplaced byte
    // changes the comparison.
    for (size_t i = 0; i < sizeof pattern; ++i) pattern[i] = static_cast<unsigned char>(i * 7 + 3);
    // Destinations from src-40 to src+40 with lengths up to 80 cover overlap in both directions as
    // well as disjoint copies. The highest end, 71+40+80, stays inside the buffer.
    for (int src_offset = 64; src_offset < 72; ++src_offset) {
        for (int shift = -40; shift <= 40; ++shift) {
            for (uint32_t length = 0; length <= 80; ++length) {
                unsigned char buffer[256];
                unsigned char expected[256];
                std::memcpy(buffer, pattern, sizeof buffer);
                std::memcpy(expected, pattern, sizeof expected);
                std::memmove(expected + src_offset + shift, expected + src_offset, length);
                wox_serv_mem_prim_move(buffer + src_offset + shift, buffer + src_offset, length);
                ASSERT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0)
                    << "source " << src_offset << ", shift " << shift << ", length " << length;
            }
        }
    }
}

}  // namespace
