// Restricted environment access: the mode, the five names readable while it
// is on, and the bounded copy of values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wox_rt_service.h"

namespace {

constexpr char kFill = '#';

// Sets (or unsets) one variable and puts the original back on destruction.
class ScopedVariable {
public:
    // Copies the original value before any change, since setenv or unsetenv may invalidate the
    // pointer that getenv returned; a nullopt value unsets the variable.
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* original = std::getenv(name)) original_ = original;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // Puts back the saved value, or unsets the variable if it was absent at construction.
    ~ScopedVariable() {
        if (original_)
            setenv(name_.c_str(), original_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    // Copying is deleted, since each copy would restore the variable again when destroyed.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> original_;
};

// Restores the environment mode after each test.
class GetenvTest : public ::testing::Test {
protected:
    // Saves the mode before the test and sets it back afterwards, so a restricted mode does not
    // leak into later tests.
    void SetUp() override { saved_mode_ = wox_serv_get_envmode_variable(); }
    void TearDown() override { wox_serv_set_envmode_variable(saved_mode_); }

    // Reads `name` into a buffer of `length` bytes (inside a larger one
    // filled with kFill) and checks the result and every byte.
    static void ExpectRead(const char* name, int length, int result, const std::string& contents) {
        // Allocates 16 spare bytes past the length, so writes beyond the given length are caught;
        // a non-positive length gets only those 16 bytes, and all of them must stay kFill.
        std::vector<char> buffer(static_cast<size_t>(length > 0 ? length : 0) + 16, kFill);
        EXPECT_EQ(wox_serv_getenv(name, buffer.data(), length), result);
        if (length <= 0) {
            for (char c : buffer) ASSERT_EQ(c, kFill);
            return;
        }
        EXPECT_EQ(std::string(buffer.data()), contents);
        // Bytes after the contents' terminator must stay kFill even inside the given length, so
        // the function must not pad: "abc" in 64 bytes leaves bytes 4..79 untouched.
        for (size_t i = contents.size() + 1; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kFill) << "byte " << i;
    }

private:
    int saved_mode_ = 0;
};

constexpr const char* kVariable = "WOX_TEST_GETENV_VALUE";
// The only names readable in restricted modes; matching is exact and case-sensitive.
const char* const kReadableNames[] = {"PQE_BLAS_COMPUTE_MODE", "QXR_LD_LIBRARY_PATH", "LD_LIBRARY_PATH", "WOXROOT",
                                      "LANG"};

TEST_F(GetenvTest, ModeIsStoredUnchanged) {
    // Any int value, negatives included, is read back as it was set.
    for (int mode : {0, 1, -1, 12345, -7}) {
        wox_serv_set_envmode_variable(mode);
        EXPECT_EQ(wox_serv_get_envmode_variable(), mode);
    }
}

TEST_F(GetenvTest, UnrestrictedModesReadAnyName) {
    ScopedVariable variable(kVariable, "C.UTF");
    ScopedVariable lower_case("lang", "xx");
    for (int mode : {0, -1}) {
        SCOPED_TRACE(mode);
        wox_serv_set_envmode_variable(mode);
        // In modes 0 and -1, any name is read, and the result is the value's length, 5 for
        // "C.UTF".
        ExpectRead(kVariable, 64, 5, "C.UTF");
        ExpectRead("lang", 64, 2, "xx");
    }
}

// In modes 1 and 2, each of the five names returns its "v-<name>" value; a lowercase name, a
// longer one or a prefix reads as 0 with an empty buffer, and with length 0 the buffer is not
// touched.
TEST_F(GetenvTest, RestrictedModesReadOnlyTheFiveNames) {
    std::vector<std::unique_ptr<ScopedVariable>> variables;
    for (const char* name : kReadableNames)
        variables.push_back(std::make_unique<ScopedVariable>(name, std::string("v-") + name));
    ScopedVariable other(kVariable, "C.UTF");
    ScopedVariable lower_case("lang", "xx");
    ScopedVariable longer("LANGX", "yy");

    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        wox_serv_set_envmode_variable(mode);
        for (const char* name : kReadableNames) {
            SCOPED_TRACE(name);
            const std::string value = std::string("v-") + name;
            ExpectRead(name, 64, static_cast<int>(value.size()), value);
        }
        // Refused names read as absent, even when set.
        ExpectRead(kVariable, 64, 0, "");
        ExpectRead("lang", 64, 0, "");
        ExpectRead("LANGX", 64, 0, "");
        ExpectRead("LAN", 64, 0, "");
        ExpectRead(kVariable, 0, 0, "");
    }
}

// No earlier mode is remembered: each call checks the mode in force at that moment.
TEST_F(GetenvTest, RestrictionAppliesFromTheNextCall) {
    ScopedVariable variable(kVariable, "abc");
    wox_serv_set_envmode_variable(1);
    ExpectRead(kVariable, 64, 0, "");
    wox_serv_set_envmode_variable(0);
    ExpectRead(kVariable, 64, 3, "abc");
}

// An absent variable and an empty one both give 0; length 1 receives just the terminator, and
// length 0 leaves every byte alone.
TEST_F(GetenvTest, AbsentAndEmptyValuesGiveAnEmptyBuffer) {
    {
        ScopedVariable variable(kVariable, std::nullopt);
        ExpectRead(kVariable, 64, 0, "");
        ExpectRead(kVariable, 1, 0, "");
        ExpectRead(kVariable, 0, 0, "");
    }
    ScopedVariable variable(kVariable, "");
    ExpectRead(kVariable, 64, 0, "");
    ExpectRead(kVariable, 1, 0, "");
    ExpectRead(kVariable, 0, 0, "");
}

// Seven characters need 8 bytes; any smaller length returns -7, the value's length negated, and
// the buffer is left empty when the length is positive or untouched when it is not.
TEST_F(GetenvTest, ValueMustLeaveRoomForItsTerminator) {
    ScopedVariable variable(kVariable, "abcdefg");  // 7 characters
    struct Case {
        int length;
        int result;
        const char* contents;
    };
    const Case cases[] = {
        {64, 7, "abcdefg"}, {8, 7, "abcdefg"}, {7, -7, ""}, {6, -7, ""}, {1, -7, ""}, {0, -7, ""}, {-1, -7, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ExpectRead(kVariable, c.length, c.result, c.contents);
    }
}

TEST_F(GetenvTest, NonPositiveLengthNeverTouchesTheBuffer) {
    ScopedVariable variable(kVariable, "abc");
    // -3 is the length of "abc" negated, returned without touching the null buffer; an absent name
    // gives 0.
    EXPECT_EQ(wox_serv_getenv(kVariable, nullptr, 0), -3);
    EXPECT_EQ(wox_serv_getenv(kVariable, nullptr, -5), -3);
    EXPECT_EQ(wox_serv_getenv("WOX_TEST_GETENV_ABSENT", nullptr, 0), 0);
}

// Measuring stops at 4096: a 5000-character value reports -4096, and so does one of exactly 4096
// characters even given 4096 bytes, while 4095 characters fit in 4096 bytes but return -4095 in
// 4095.
TEST_F(GetenvTest, LongValuesAreMeasuredUpTo4096) {
    const std::string longest_fitting(4095, 'f');
    {
        ScopedVariable variable(kVariable, std::string(5000, 'v'));
        ExpectRead(kVariable, 64, -4096, "");
    }
    {
        ScopedVariable variable(kVariable, std::string(4096, 'v'));
        ExpectRead(kVariable, 4096, -4096, "");
    }
    ScopedVariable variable(kVariable, longest_fitting);
    ExpectRead(kVariable, 4096, 4095, longest_fitting);
    ExpectRead(kVariable, 4095, -4095, "");
}

// Buffer lengths above 4096 behave like 4096: 4095 characters still fit, but 4096 characters in
// 4097 bytes are refused with -4096.
TEST_F(GetenvTest, BuffersAbove4096BytesActAs4096) {
    const std::string longest_fitting(4095, 'f');
    {
        ScopedVariable variable(kVariable, longest_fitting);
        ExpectRead(kVariable, 10000, 4095, longest_fitting);
    }
    {
        // A value cut by the measurement is never handed out as whole.
        ScopedVariable variable(kVariable, std::string(4096, 'v'));
        ExpectRead(kVariable, 4097, -4096, "");
    }
    ScopedVariable variable(kVariable, std::string(5000, 'v'));
    ExpectRead(kVariable, 10000, -4096, "");
}

TEST_F(GetenvTest, MissingNameOrBufferIsRefused) {
    ScopedVariable variable(kVariable, "abc");
    // A null name reads as absent: 0 is returned and every byte stays kFill.
    ExpectRead(nullptr, 64, 0, "");
    // A null buffer is never written, whatever the length says.
    EXPECT_EQ(wox_serv_getenv(kVariable, nullptr, 64), -3);
    EXPECT_EQ(wox_serv_getenv("WOX_TEST_GETENV_ABSENT", nullptr, 64), 0);
}

}  // namespace
