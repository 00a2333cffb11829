// Formatted-output functions: the bounded formatting rules, the 1,024-byte
// stream form, the append cursor and the pass-through functions.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <clocale>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "wox_rt_service.h"
#include "temporary_files.h"

namespace {

// Byte written over every buffer before a call, so any byte the function touches shows up as
// changed and bytes outside the allowed range can be checked for it.
constexpr char kFill = '#';

// Flushes pending writes so they reach the file, rewinds to the start and collects every byte up
// to EOF; the position is left at the end, so a later write appends rather than overwrites.
std::string ReadAll(FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

// The v-forms, reached through a variadic wrapper of the test's own.
int CallVsprintf(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = wox_serv_vsprintf_s(buffer, size, format, arguments);
    va_end(arguments);
    return result;
}

// Like CallVsprintf, with the count forwarded unchanged between size and format.
int CallVsnprintf(char* buffer, size_t size, size_t count, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = wox_serv_vsnprintf_s(buffer, size, count, format, arguments);
    va_end(arguments);
    return result;
}

// Conversions that the C locale cannot encode make the C library fail.
bool FormattingCanFail() {
    // Passing nullptr queries the LC_CTYPE name without changing it; a null name counts as "cannot
    // fail", so the tests that depend on a formatting error skip instead of failing.
    const char* locale = std::setlocale(LC_CTYPE, nullptr);
    return locale && (std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0);
}
// One wide character that %ls must convert to multibyte; under the C or POSIX locale that
// conversion fails, which is how the tests force a formatting error.
const wchar_t kUnencodable[] = L"\x100";

// The test name of a case: its own name.
struct CaseName {
    // Names each generated test after the case's name field, e.g.
    // Rules/SprintfTable.ResultContentsAndBound/FiveCharactersInSix; these names must be unique
    // and use only letters, digits and underscores.
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

// ------------------------------------------------------------ vsprintf_s

struct SprintfCase {
    const char* name;
    // Byte count handed to the function; kept below the 32-byte test buffer so the bytes past it
    // can be checked for kFill.
    size_t size;
    const char* text;
    // Expected return value: the number of characters written, or -1 when the text was dropped.
    int result;
    const char* contents;
};

// A case prints as its name: a stable label for the test listing.
void PrintTo(const SprintfCase& c, std::ostream* out) { *out << c.name; }

class SprintfTable : public ::testing::TestWithParam<SprintfCase> {};

// Each case runs twice, directly and through va_list, so both entry points must follow the same
// rules; the text goes through "%s", so its characters are never read as conversions.
TEST_P(SprintfTable, ResultContentsAndBound) {
    const SprintfCase& c = GetParam();
    for (bool through_va_list : {false, true}) {
        SCOPED_TRACE(through_va_list ? "vsprintf_s" : "sprintf_s");
        char buffer[32];
        std::memset(buffer, kFill, sizeof buffer);
        const int result = through_va_list ? CallVsprintf(buffer, c.size, "%s", c.text)
                                           : wox_serv_sprintf_s(buffer, c.size, "%s", c.text);
        EXPECT_EQ(result, c.result);
        EXPECT_STREQ(buffer, c.contents);
        // Bytes from c.size on must keep kFill; ASSERT stops at the first stray byte. For
        // FiveCharactersInSix, bytes 0..5 may hold "12345\0" and bytes 6..31 must stay '#'.
        for (size_t i = c.size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], kFill) << "byte " << i;
    }
}

// A text needs its length plus one byte: "123456" in size 6 needs 7, so it is dropped whole, with
// -1 returned and an empty string left. An empty text fits in 1 byte as just the terminator.
INSTANTIATE_TEST_SUITE_P(Rules, SprintfTable,
                         ::testing::Values(SprintfCase{"FiveCharactersInSix", 6, "12345", 5, "12345"},
                                           SprintfCase{"SixCharactersInSixDropped", 6, "123456", -1, ""},
                                           SprintfCase{"LongTextDropped", 6, "123456789", -1, ""},
                                           SprintfCase{"EmptyTextInOneByte", 1, "", 0, ""},
                                           SprintfCase{"OneCharacterInOneByte", 1, "a", -1, ""},
                                           SprintfCase{"ShortTextInLargeBuffer", 20, "abc", 3, "abc"}),
                         CaseName());

// Zero size, null buffer and null format are each refused with -1, and not even buffer[0] receives
// a terminator.
TEST(Sprintf, RefusedArgumentsWriteNothing) {
    char buffer[8];
    std::memset(buffer, kFill, sizeof buffer);
    EXPECT_EQ(wox_serv_sprintf_s(buffer, 0, "abc"), -1);
    EXPECT_EQ(wox_serv_sprintf_s(nullptr, 8, "abc"), -1);
    EXPECT_EQ(wox_serv_sprintf_s(buffer, 8, nullptr), -1);
    EXPECT_EQ(CallVsprintf(buffer, 8, nullptr), -1);
    for (char c : buffer) EXPECT_EQ(c, kFill);
}

TEST(Sprintf, FormatsArguments) {
    char buffer[32];
    // "42-x-1.50" is 9 characters; the count leaves out the terminator.
    EXPECT_EQ(wox_serv_sprintf_s(buffer, sizeof buffer, "%d-%s-%.2f", 42, "x", 1.5), 9);
    EXPECT_STREQ(buffer, "42-x-1.50");
}

TEST(Sprintf, FormattingErrorLeavesAnEmptyString) {
    if (!FormattingCanFail()) GTEST_SKIP() << "needs the C locale";
    char buffer[16];
    std::memset(buffer, kFill, sizeof buffer);
    // "ab" would come before the failing conversion, yet the buffer ends up empty rather than
    // holding a partial "ab".
    EXPECT_EQ(wox_serv_sprintf_s(buffer, sizeof buffer, "ab%lscd", kUnencodable), -1);
    EXPECT_EQ(buffer[0], '\0');
}

TEST(Sprintf, SizeAboveIntMaxFormatsWithTheCappedLimit) {
    // The terminator goes at the limit's last byte, 2^31 - 1, not at size - 1.
    const size_t mapped = (size_t{1} << 31) + 2 * 4096;
    // MAP_NORESERVE with a private anonymous mapping reserves address space without committing
    // memory; only the few pages touched below get backed.
    void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED) GTEST_SKIP() << "cannot reserve 2 GiB of address space";
    auto* buffer = static_cast<char*>(area);
    const size_t last_of_limit = (size_t{1} << 31) - 1;
    // Prefills the limit's last byte, the byte after it and the mapping's last byte, so the
    // expectations can tell where a terminator went.
    buffer[last_of_limit] = kFill;
    buffer[last_of_limit + 1] = kFill;
    buffer[mapped - 1] = kFill;
    EXPECT_EQ(wox_serv_sprintf_s(buffer, mapped, "abc"), 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[last_of_limit], '\0');
    EXPECT_EQ(buffer[last_of_limit + 1], kFill);
    EXPECT_EQ(buffer[mapped - 1], kFill);
    munmap(area, mapped);
}

// ------------------------------------------------------------ vsnprintf_s

struct SnprintfCase {
    const char* name;
    size_t size;
    // Largest number of characters to keep; WOX_TRUNCATE instead asks for the text cut to size -
    // 1.
    size_t count;
    const char* text;
    int result;
    const char* contents;
    size_t written;  // bytes that may change; the rest stay untouched
};

void PrintTo(const SnprintfCase& c, std::ostream* out) { *out << c.name; }

class SnprintfTable : public ::testing::TestWithParam<SnprintfCase> {};

TEST_P(SnprintfTable, ResultContentsAndBound) {
    const SnprintfCase& c = GetParam();
    for (bool through_va_list : {false, true}) {
        SCOPED_TRACE(through_va_list ? "vsnprintf_s" : "snprintf_s");
        char buffer[32];
        std::memset(buffer, kFill, sizeof buffer);
        const int result = through_va_list ? CallVsnprintf(buffer, c.size, c.count, "%s", c.text)
                                           : wox_serv_snprintf_s(buffer, c.size, c.count, "%s", c.text);
        EXPECT_EQ(result, c.result);
        EXPECT_STREQ(buffer, c.contents);
        for (size_t i = c.written; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], kFill) << "byte " << i;
    }
}

// A count below size stores at most count characters and returns -1 if the text was longer:
// "abcdefgh" with count 3 gives "abc". When count is not below size, a text that does not fit in
// size - 1 is dropped to "". WOX_TRUNCATE cuts to size - 1: size 4 gives "abc" and -1.
INSTANTIATE_TEST_SUITE_P(
    Rules, SnprintfTable,
    ::testing::Values(SnprintfCase{"CountBelowSizeCutsAndKeeps", 10, 3, "abcdefgh", -1, "abc", 4},
                      SnprintfCase{"CountBelowSizeFits", 10, 3, "abc", 3, "abc", 4},
                      SnprintfCase{"ShorterThanCount", 10, 5, "ab", 2, "ab", 6},
                      SnprintfCase{"CountZeroKeepsEmpty", 10, 0, "abc", -1, "", 1},
                      SnprintfCase{"CountZeroEmptyText", 10, 0, "", 0, "", 1},
                      SnprintfCase{"CountAboveSizeDrops", 4, 10, "abcdefgh", -1, "", 4},
                      SnprintfCase{"CountEqualsSizeDrops", 4, 4, "abcd", -1, "", 4},
                      SnprintfCase{"CountEqualsSizeFits", 4, 4, "abc", 3, "abc", 4},
                      SnprintfCase{"CountOneBelowSizeCuts", 4, 3, "abcd", -1, "abc", 4},
                      SnprintfCase{"CuttingCountKeepsCutText", 4, WOX_TRUNCATE, "abcdefgh", -1, "abc", 4},
                      SnprintfCase{"CuttingCountFits", 4, WOX_TRUNCATE, "abc", 3, "abc", 4},
                      SnprintfCase{"CuttingCountOneByte", 1, WOX_TRUNCATE, "abc", -1, "", 1}),
    CaseName());

// Same refusals as sprintf_s; a WOX_TRUNCATE count does not lift the refusal of a null format.
TEST(Snprintf, RefusedArgumentsWriteNothing) {
    char buffer[8];
    std::memset(buffer, kFill, sizeof buffer);
    EXPECT_EQ(wox_serv_snprintf_s(buffer, 0, 4, "abc"), -1);
    EXPECT_EQ(wox_serv_snprintf_s(nullptr, 8, 4, "abc"), -1);
    EXPECT_EQ(wox_serv_snprintf_s(buffer, 8, 4, nullptr), -1);
    EXPECT_EQ(CallVsnprintf(buffer, 8, WOX_TRUNCATE, nullptr), -1);
    for (char c : buffer) EXPECT_EQ(c, kFill);
}

TEST(Snprintf, FormattingErrorLeavesAnEmptyString) {
    if (!FormattingCanFail()) GTEST_SKIP() << "needs the C locale";
    // Covers a count below the text length, one at the buffer size, and the cutting count; each
    // must give -1 and an empty string.
    for (size_t count : {size_t{3}, size_t{16}, WOX_TRUNCATE}) {
        SCOPED_TRACE(count);
        char buffer[16];
        std::memset(buffer, kFill, sizeof buffer);
        EXPECT_EQ(wox_serv_snprintf_s(buffer, sizeof buffer, count, "ab%ls", kUnencodable), -1);
        EXPECT_EQ(buffer[0], '\0');
    }
}

// ------------------------------------------------------------ sizes beyond RSIZE_MAX

// A size above half of SIZE_MAX is a caller's error (a negative value or a
// wrapped computation): refused with -1 before anything is written. Taken
// at face value it would put the terminator before the buffer.
constexpr size_t kRsizeMax = SIZE_MAX >> 1;

TEST(HugeSizes, AreRefusedWithoutAnyWrite) {
    char area[64];
    // The buffer sits 16 bytes into the area, so a write just before or after it lands in guarded
    // bytes.
    char* const buffer = area + 16;
    auto untouched = [&] {
        for (char c : area)
            if (c != kFill) return false;
        return true;
    };
    // Every size here is above kRsizeMax, and each is crossed with the cutting count, a huge count
    // and a small one.
    for (size_t size : {SIZE_MAX, SIZE_MAX - 1, kRsizeMax + 1}) {
        SCOPED_TRACE(size);
        for (size_t count : {WOX_TRUNCATE, SIZE_MAX - 1, size_t{3}}) {
            SCOPED_TRACE(count);
            std::memset(area, kFill, sizeof area);
            EXPECT_EQ(wox_serv_snprintf_s(buffer, size, count, "%s", "abc"), -1);
            EXPECT_EQ(CallVsnprintf(buffer, size, count, "%s", "abc"), -1);
            EXPECT_TRUE(untouched());
        }
        std::memset(area, kFill, sizeof area);
        EXPECT_EQ(wox_serv_sprintf_s(buffer, size, "%s", "abc"), -1);
        EXPECT_EQ(CallVsprintf(buffer, size, "%s", "abc"), -1);
        EXPECT_TRUE(untouched());
    }
    // The limit itself is a size like any other.
    std::memset(area, kFill, sizeof area);
    // With size kRsizeMax and count 3, formatting goes ahead: "abcdef" is cut to "abc" and -1 is
    // returned; area[15] just before the buffer and buffer[4] just after the terminator stay
    // kFill.
    EXPECT_EQ(wox_serv_snprintf_s(buffer, kRsizeMax, 3, "%s", "abcdef"), -1);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(area[15], kFill);
    EXPECT_EQ(buffer[4], kFill);
}

TEST(HugeSizes, ARoomWhoseBufferExceedsTheLimitKeepsCursorAndRoom) {
    char area[64];
    char* const buffer = area + 16;
    // The room counts characters, and the buffer holds room + 1 bytes; for each value here, room +
    // 1 is above kRsizeMax (kRsizeMax + 1 > kRsizeMax), so the call returns the cursor, keeps the
    // room and writes nothing.
    for (size_t room : {SIZE_MAX - 1, kRsizeMax + 1, kRsizeMax}) {
        SCOPED_TRACE(room);
        std::memset(area, kFill, sizeof area);
        size_t left = room;
        EXPECT_EQ(wox_serv_sprintf_char_s(buffer, &left, "%s", "abc"), buffer);
        EXPECT_EQ(left, room);
        for (char c : area) ASSERT_EQ(c, kFill);
    }
}

// ------------------------------------------------------------ fprintf_s

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh file for each test; the ASSERT in SetUp stops the test before it can use a null
        // stream.
        file_ = wox_test::anonymous_file();
        ASSERT_NE(file_, nullptr);
    }
    void TearDown() override {
        if (file_) std::fclose(file_);
    }
    FILE* file_ = nullptr;
};

TEST_F(StreamTest, FprintfWritesTextsBelow1024Characters) {
    // 1023 characters plus a terminator fill exactly 1024 bytes, so the text is written.
    const std::string text(1023, 'x');
    EXPECT_GE(wox_serv_fprintf_s(file_, "%s", text.c_str()), 0);
    EXPECT_EQ(ReadAll(file_), text);
}

TEST_F(StreamTest, FprintfDropsTextsOf1024CharactersWhole) {
    const std::string text(1024, 'x');
    // 1024 characters would need 1025 bytes, so nothing reaches the file, yet the result is not
    // negative.
    EXPECT_GE(wox_serv_fprintf_s(file_, "%s", text.c_str()), 0);
    EXPECT_EQ(ReadAll(file_), "");
}

TEST_F(StreamTest, FprintfFormatsArguments) {
    EXPECT_GE(wox_serv_fprintf_s(file_, "%s=%d;", "n", 7), 0);
    // 2.25 rounded to one decimal prints as "2.2", zero-padded to width 5 as "002.2"; it follows
    // the first call's "n=7;".
    EXPECT_GE(wox_serv_fprintf_s(file_, "%05.1f", 2.25), 0);
    EXPECT_EQ(ReadAll(file_), "n=7;002.2");
}

TEST_F(StreamTest, FprintfWithoutFormatOrFileWritesNothing) {
    // A null format or a null file returns a negative value, and the file stays empty.
    EXPECT_LT(wox_serv_fprintf_s(file_, nullptr), 0);
    EXPECT_LT(wox_serv_fprintf_s(nullptr, "abc"), 0);
    EXPECT_EQ(ReadAll(file_), "");
}

// ------------------------------------------------------------ sprintf_char_s

TEST(SprintfChar, BuildsAStringPieceByPiece) {
    char buffer[16];
    std::memset(buffer, kFill, sizeof buffer);
    // Room is characters left; the buffer holds room + 1 bytes, here 11 of the 16.
    size_t room = 10;

    // The cursor comes back pointing at the terminator, so the next piece overwrites it; "abcd"
    // moves the cursor by 4 and takes the room from 10 to 6.
    char* cursor = wox_serv_sprintf_char_s(buffer, &room, "%s", "abcd");
    EXPECT_EQ(cursor, buffer + 4);
    EXPECT_EQ(room, 6u);
    EXPECT_STREQ(buffer, "abcd");

    // Ten characters arrive but only 6 fit, so "012345" is kept, the room drops to 0 and the
    // terminator lands at buffer[10].
    cursor = wox_serv_sprintf_char_s(cursor, &room, "%s", "0123456789");
    EXPECT_EQ(cursor, buffer + 10);
    EXPECT_EQ(room, 0u);
    EXPECT_STREQ(buffer, "abcd012345");
    EXPECT_EQ(buffer[11], kFill);

    // A full buffer only keeps its terminator.
    cursor = wox_serv_sprintf_char_s(cursor, &room, "%s", "more");
    // With the room at 0, the piece is dropped, the cursor stays put and buffer[11] is still
    // untouched.
    EXPECT_EQ(cursor, buffer + 10);
    EXPECT_EQ(room, 0u);
    EXPECT_STREQ(buffer, "abcd012345");
    EXPECT_EQ(buffer[11], kFill);
}

TEST(SprintfChar, PiecesThatFitExactly) {
    char buffer[8];
    size_t room = 4;
    // "12" then "ab" use the room of 4 exactly; the terminator goes at buffer[4], the fifth byte.
    char* cursor = wox_serv_sprintf_char_s(buffer, &room, "%d", 12);
    cursor = wox_serv_sprintf_char_s(cursor, &room, "%c%c", 'a', 'b');
    EXPECT_EQ(cursor, buffer + 4);
    EXPECT_EQ(room, 0u);
    EXPECT_STREQ(buffer, "12ab");
}

TEST(SprintfChar, RoomZeroWritesOnlyATerminator) {
    char buffer[4];
    std::memset(buffer, kFill, sizeof buffer);
    size_t room = 0;
    // A room of 0 still counts on one byte, which receives the terminator.
    EXPECT_EQ(wox_serv_sprintf_char_s(buffer, &room, "%s", "abc"), buffer);
    EXPECT_EQ(room, 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], kFill);
}

TEST(SprintfChar, FormattingErrorFillsTheRoomAndEndsOnATerminator) {
    if (!FormattingCanFail()) GTEST_SKIP() << "needs the C locale";
    char buffer[16];
    std::memset(buffer, kFill, sizeof buffer);
    size_t room = 10;
    // On failure the cursor jumps to the end of the room, and the room drops to 0, so later pieces
    // append nothing; the string reads as empty from buffer[0].
    char* cursor = wox_serv_sprintf_char_s(buffer, &room, "ab%ls", kUnencodable);
    EXPECT_EQ(cursor, buffer + 10);
    EXPECT_EQ(room, 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(*cursor, '\0');
    EXPECT_EQ(buffer[11], kFill);
}

TEST(SprintfChar, NothingWritableKeepsCursorAndRoom) {
    char buffer[8];
    std::memset(buffer, kFill, sizeof buffer);
    size_t room = 5;
    // A null format, a null cursor or a null room pointer each return the cursor as given and
    // leave the room alone.
    EXPECT_EQ(wox_serv_sprintf_char_s(buffer, &room, nullptr), buffer);
    EXPECT_EQ(room, 5u);
    EXPECT_EQ(wox_serv_sprintf_char_s(nullptr, &room, "abc"), nullptr);
    EXPECT_EQ(room, 5u);
    EXPECT_EQ(wox_serv_sprintf_char_s(buffer, nullptr, "abc"), buffer);
    // room + 1 bytes cannot be expressed: no size to format with.
    room = SIZE_MAX;
    EXPECT_EQ(wox_serv_sprintf_char_s(buffer, &room, "abc"), buffer);
    EXPECT_EQ(room, SIZE_MAX);
    for (char c : buffer) EXPECT_EQ(c, kFill);
}

// ------------------------------------------------------------ pass-through

// Points the C library's stdout and stderr at temporary files; the
// functions must use the streams as they are at the time of the call.
// Assertions wait until the streams are back, so failures stay visible.
class StandardStreams : public ::testing::Test {
protected:
    void SetUp() override {
        out_ = wox_test::anonymous_file();
        err_ = wox_test::anonymous_file();
        ASSERT_TRUE(out_ && err_);
        // Flushes the real streams before they are replaced, so output already buffered in them
        // goes to the real streams and not into the test files.
        std::fflush(stdout);
        std::fflush(stderr);
        saved_out_ = stdout;
        saved_err_ = stderr;
        stdout = out_;
        stderr = err_;
        // Marks the swap, so Restore acts only once, whether a test calls it or TearDown does.
        swapped_ = true;
    }
    void TearDown() override {
        // Restores first, so stdout and stderr never name a file that has been closed.
        Restore();
        if (out_) std::fclose(out_);
        if (err_) std::fclose(err_);
    }
    void Restore() {
        if (!swapped_) return;
        stdout = saved_out_;
        stderr = saved_err_;
        swapped_ = false;
    }
    FILE* out_ = nullptr;
    FILE* err_ = nullptr;

private:
    FILE* saved_out_ = nullptr;
    FILE* saved_err_ = nullptr;
    bool swapped_ = false;
};

// Variadic wrapper for the stdout va_list form; the next two wrappers do the same for stderr and
// for an explicit file.
int CallVfprintfStdout(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = wox_serv_vfprintf_stdout_s(format, arguments);
    va_end(arguments);
    return result;
}

int CallVfprintfStderr(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = wox_serv_vfprintf_stderr_s(format, arguments);
    va_end(arguments);
    return result;
}

int CallVfprintf(FILE* file, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = wox_serv_vfprintf_s(file, format, arguments);
    va_end(arguments);
    return result;
}

TEST_F(StandardStreams, PrintToTheCurrentStreams) {
    const std::string long_text(2000, 'l');  // no 1,024-byte bound here
    // Each short piece prints 3 characters, e.g. "e%x|" with 0xf gives "ef|"; the 2000-character
    // text is written whole and counted as 2000.
    const int results[] = {
        wox_serv_printf_s("a%d|", 1),           wox_serv_fprintf_stdout_s("b%s|", "2"),
        CallVfprintfStdout("c%c|", '3'),        wox_serv_printf_s("%s", long_text.c_str()),
        wox_serv_fprintf_stderr_s("d%d|", 4),   CallVfprintfStderr("e%x|", 0xf),
    };
    // The real streams come back before any expectation, so failure messages are not written into
    // the test files.
    Restore();
    EXPECT_EQ(results[0], 3);
    EXPECT_EQ(results[1], 3);
    EXPECT_EQ(results[2], 3);
    EXPECT_EQ(results[3], 2000);
    EXPECT_EQ(results[4], 3);
    EXPECT_EQ(results[5], 3);
    EXPECT_EQ(ReadAll(out_), "a1|b2|c3|" + long_text);
    EXPECT_EQ(ReadAll(err_), "d4|ef|");
}

TEST_F(StandardStreams, NullFormatsWriteNothing) {
    const int results[] = {
        wox_serv_printf_s(nullptr),         wox_serv_fprintf_stdout_s(nullptr), CallVfprintfStdout(nullptr),
        wox_serv_fprintf_stderr_s(nullptr), CallVfprintfStderr(nullptr),
    };
    Restore();
    // Every null format gives a negative result, and neither stream receives anything.
    for (int result : results) EXPECT_LT(result, 0);
    EXPECT_EQ(ReadAll(out_), "");
    EXPECT_EQ(ReadAll(err_), "");
}

TEST_F(StreamTest, VfprintfAndFscanf) {
    // "31 word" is 7 characters; the write leaves the position at the end, hence the rewind before
    // reading.
    EXPECT_EQ(CallVfprintf(file_, "%d %s", 31, "word"), 7);
    std::rewind(file_);
    int number = 0;
    char word[8] = {};
    // The width 7 lets %s store at most 7 characters plus a terminator, which fits the 8-byte
    // array.
    EXPECT_EQ(wox_serv_fscanf_s(file_, "%d %7s", &number, word), 2);
    EXPECT_EQ(number, 31);
    EXPECT_STREQ(word, "word");
    EXPECT_EQ(wox_serv_fscanf_s(file_, "%d", &number), EOF);  // at the end
}

// Each null argument is refused: negative results from the formatting and scanning functions,
// nullptr from fopen; nothing is stored in number and nothing is written to the file.
TEST_F(StreamTest, NullArgumentsOfPassThroughFunctions) {
    int number = 0;
    EXPECT_LT(CallVfprintf(nullptr, "abc"), 0);
    EXPECT_LT(CallVfprintf(file_, nullptr), 0);
    EXPECT_LT(wox_serv_fscanf_s(nullptr, "%d", &number), 0);
    EXPECT_LT(wox_serv_fscanf_s(file_, nullptr), 0);
    EXPECT_LT(wox_serv_sscanf_s(nullptr, "%d", &number), 0);
    EXPECT_LT(wox_serv_sscanf_s("1", nullptr), 0);
    EXPECT_EQ(wox_serv_fopen(nullptr, "r"), nullptr);
    EXPECT_EQ(wox_serv_fopen("/dev/null", nullptr), nullptr);
    EXPECT_LT(wox_serv_fclose(nullptr), 0);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(ReadAll(file_), "");
}

TEST(PassThrough, SscanfReturnsTheCLibraryCount) {
    int first = 0;
    double second = 0;
    EXPECT_EQ(wox_serv_sscanf_s("12 2.5 rest", "%d %lf", &first, &second), 2);
    EXPECT_EQ(first, 12);
    EXPECT_DOUBLE_EQ(second, 2.5);
    // "x" fails to match %d, so 0 items are stored; an empty input ends before the first
    // conversion, hence EOF.
    EXPECT_EQ(wox_serv_sscanf_s("x", "%d", &first), 0);
    EXPECT_EQ(wox_serv_sscanf_s("", "%d", &first), EOF);
}

TEST(PassThrough, FopenAndFclose) {
    const std::string directory = wox_test::make_temporary_directory("wox_fopen_");
    // An empty path stops the test before any file is created.
    ASSERT_NE(directory, "");
    const std::string saved = directory + "/saved";
    const char* path = saved.c_str();

    // Writes through one handle, closes it, then reopens the file for reading, so the check covers
    // what actually reached the disk; fclose returns 0 on success.
    FILE* file = wox_serv_fopen(path, "w");
    ASSERT_NE(file, nullptr);
    EXPECT_GE(wox_serv_fprintf_s(file, "saved"), 0);
    EXPECT_EQ(wox_serv_fclose(file), 0);

    file = wox_serv_fopen(path, "r");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(file), "saved");
    EXPECT_EQ(wox_serv_fclose(file), 0);
    unlink(path);
    rmdir(directory.c_str());

    // A path whose directory does not exist cannot be opened, so fopen gives nullptr.
    EXPECT_EQ(wox_serv_fopen("/nonexistent-dir/file", "r"), nullptr);
}

}  // namespace
