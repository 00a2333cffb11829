// Threading and interface layer choice: environment words, setters before
// and after the first load, runtimes already in the process, and the files
// each choice opens.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <optional>

#include "scene.h"

namespace loader_test {
namespace {

using Lines = std::vector<std::string>;

// Indexed by threading code 0 to 4: kThreadingFiles[code] is the threading library a load with
// that code is expected to open.
const char* const kThreadingFiles[] = {"libwox_orvik_thread.so.2", "libwox_sequential.so.2", "libwox_pgi_thread.so.2",
                                       "libwox_gnu_thread.so.2", "libwox_ksu_thread.so.2"};
// Indexed by interface code 0 to 3: the library opened after the threading library.
const char* const kInterfaceFiles[] = {"libwox_orvik_lp64.so.2", "libwox_orvik_ilp64.so.2", "libwox_gf_lp64.so.2",
                                       "libwox_gf_ilp64.so.2"};
// Preloaded by bare name. It is the runtime expected for threading code 3.
const std::string kGomp = "libgomp.so.1";
// A full path under the build's fake runtime directory. The threading test below compares preloads
// against this exact string to know whether libpgmp was put into the process.
const std::string kPgmp = std::string(WOX_FAKE_RUNTIME_DIR) + "/libpgmp.so";

// Preloads, then makes the first load through an entry and reports the codes.
Outcome first_load(const StandardScene& scene, const Lines& preload, const Environment& environment,
                   const Lines& before = {}, const Lines& after = {}) {
    // Preloads come first, so their runtimes are already in the process when a code is chosen. The
    // caller's before steps follow, then the watched call that makes the first load.
    Lines steps;
    for (const std::string& library : preload) steps.push_back("preload=" + library);
    steps.insert(steps.end(), before.begin(), before.end());
    // Both codes are read after watching stops, so opened() covers only the call and the code
    // lines follow the load.
    for (const char* step : {"watch=1", "call=WOX_Get_Max_Threads", "watch=0", "get_threading", "interface"})
        steps.push_back(step);
    steps.insert(steps.end(), after.begin(), after.end());
    return scene.run_steps(steps, environment);
}

// ------------------------------------------------------------ threading words
struct ThreadingCase {
    const char* label;
    std::optional<std::string> value;  // of WOX_THREADING_LAYER
    Lines preload;
    // The threading code the row expects after the first load; it also indexes kThreadingFiles.
    int code;
};

void PrintTo(const ThreadingCase& row, std::ostream* out) { *out << row.label; }

class ThreadingWord : public ::testing::TestWithParam<ThreadingCase> {};

TEST_P(ThreadingWord, ChoosesTheLayerAndOpensItsFilesInOrder) {
    const ThreadingCase& row = GetParam();
    StandardScene scene;
    Environment environment;
    // Only a present value is added to the environment passed to the run.
    if (row.value) environment["WOX_THREADING_LAYER"] = *row.value;
    Outcome outcome = first_load(scene, row.preload, environment);
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    EXPECT_EQ(outcome.value("threading"), std::to_string(row.code));
    // Expected opens are the core, any runtime the code needs, the threading library, then the
    // code-0 interface library. For example, code 3 gives the core, libgomp.so.1,
    // libwox_gnu_thread.so.2 and libwox_orvik_lp64.so.2.
    Lines expected = {"libwox_core.so.2"};
    if (row.code == 3) expected.push_back("libgomp.so.1");
    bool pgmp_present = std::find(row.preload.begin(), row.preload.end(), kPgmp) != row.preload.end();
    // For code 2, libpgmp appears only when it was preloaded. The runtime table below shows it is
    // not found in a default scene, and a runtime that is not found adds no open.
    if (row.code == 2 && pgmp_present) expected.push_back("libpgmp.so");
    expected.push_back(kThreadingFiles[row.code]);
    expected.push_back("libwox_orvik_lp64.so.2");
    EXPECT_EQ(outcome.opened(), expected) << outcome.describe();
    // The PGI warning is printed once for code 2 and never for any other code.
    EXPECT_EQ(outcome.count(kPgiWarning), row.code == 2 ? 1 : 0);
}

// Pads word with blanks to length characters; length must be at least word.size(). For example,
// padded("sequential", 31) is the ten letters followed by 21 blanks.
std::string padded(const std::string& word, size_t length) { return word + std::string(length - word.size(), ' '); }

// Worked rules follow. A word matches only in all-lowercase or all-uppercase, after any leading
// blanks and quotes, and it ends at a blank or a quote but not at a comma. A value of 31
// characters is read; a value of 32 or more is ignored. With no accepted word, a runtime already
// loaded decides: libgomp gives 3, libpgmp gives 2, and with both loaded libgomp wins. An accepted
// word beats a loaded runtime. Anything unmatched, including "orvik" and "1", gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ThreadingWord,
    ::testing::Values(
        ThreadingCase{"Absent", std::nullopt, {}, 0}, ThreadingCase{"SEQUENTIAL", "SEQUENTIAL", {}, 1},
        ThreadingCase{"sequential", "sequential", {}, 1}, ThreadingCase{"SEQ", "SEQ", {}, 1},
        ThreadingCase{"seq", "seq", {}, 1}, ThreadingCase{"PGI", "PGI", {}, 2}, ThreadingCase{"pgi", "pgi", {}, 2},
        ThreadingCase{"GNU", "GNU", {}, 3}, ThreadingCase{"gnu", "gnu", {}, 3}, ThreadingCase{"KSU", "KSU", {}, 4},
        ThreadingCase{"ksu", "ksu", {}, 4},
        ThreadingCase{"BlanksAndSingleQuotes", "   'gnu'", {}, 3},
        ThreadingCase{"DoubleQuotes", "\"seq\"", {}, 1},
        ThreadingCase{"WordEndsAtBlank", "ksu and more", {}, 4},
        ThreadingCase{"WordEndsAtQuote", "pgi'x", {}, 2},
        ThreadingCase{"CommaDoesNotEndAWord", "gnu,seq", {}, 0},
        ThreadingCase{"MixedCaseGnu", "Gnu", {}, 0}, ThreadingCase{"MixedCaseSequential", "Sequential", {}, 0},
        ThreadingCase{"MixedCaseSeq", "sEq", {}, 0}, ThreadingCase{"NoWordForCode0", "orvik", {}, 0},
        ThreadingCase{"DigitIsNotACode", "1", {}, 0}, ThreadingCase{"Empty", "", {}, 0},
        ThreadingCase{"BlanksOnly", "    ", {}, 0}, ThreadingCase{"BlanksAndQuotesOnly", " '\" '", {}, 0},
        ThreadingCase{"ThirtyOneCharacters", padded("sequential", 31), {}, 1},
        ThreadingCase{"ThirtyTwoCharacters", padded("sequential", 32), {}, 0},
        ThreadingCase{"VeryLong", padded("seq", 5000), {}, 0},
        ThreadingCase{"GnuRuntimeLoaded", std::nullopt, {kGomp}, 3},
        ThreadingCase{"WordBeatsLoadedRuntime", "sequential", {kGomp}, 1},
        ThreadingCase{"UnknownWordTakesLoadedRuntime", "Gnu", {kGomp}, 3},
        ThreadingCase{"TooLongTakesLoadedRuntime", padded("seq", 32), {kGomp}, 3},
        ThreadingCase{"PgiRuntimeLoaded", std::nullopt, {kPgmp}, 2},
        ThreadingCase{"GnuBeforePgi", std::nullopt, {kPgmp, kGomp}, 3}),
    [](const auto& info) { return std::string(info.param.label); });

// Even when the word decides, the three runtime names are probed in this order. A setter before
// the first load leaves no probes, and its 4 beats the word "seq".
TEST(ThreadingChoice, ProbesLoadedRuntimesEvenWhenTheWordDecidesButNotAfterASetter) {
    StandardScene scene;
    Outcome by_word = first_load(scene, {}, {{"WOX_THREADING_LAYER", "seq"}});
    EXPECT_EQ(by_word.with_prefix("probe: "), (Lines{"libgomp.so absent", "libgomp.so.1 absent", "libpgmp.so absent"}))
        << by_word.describe();
    Outcome by_setter = first_load(scene, {}, {{"WOX_THREADING_LAYER", "seq"}}, {"set_threading=4"});
    EXPECT_EQ(by_setter.with_prefix("probe: "), Lines{}) << by_setter.describe();
    EXPECT_EQ(by_setter.value("threading"), "4");
}

// ------------------------------------------------------------ runtimes
struct RuntimeCase {
    // The threading code forced by the setter before the first load, so no word or loaded runtime
    // takes part.
    int code;
    Lines runtime_attempts;  // between the core and the threading library
};

void PrintTo(const RuntimeCase& row, std::ostream* out) { *out << "code " << row.code; }

class ThreadingRuntime : public ::testing::TestWithParam<RuntimeCase> {};

TEST_P(ThreadingRuntime, IsSoughtInItsPlacesAndAMissingOneIsPassedOverSilently) {
    const RuntimeCase& row = GetParam();
    StandardScene scene;
    Outcome outcome = first_load(scene, {}, {}, {"set_threading=" + std::to_string(row.code)});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    // The expected attempts are every open attempt of the first load, in order: the core, the
    // runtime search for this code, the threading library, then the code-0 interface library. Each
    // library but the runtime is found in the library directory on the first try.
    Lines expected = {"$R/x/y/lib/libwox_core.so.2 ok"};
    expected.insert(expected.end(), row.runtime_attempts.begin(), row.runtime_attempts.end());
    expected.push_back(std::string("$R/x/y/lib/") + kThreadingFiles[row.code] + " ok");
    expected.push_back("$R/x/y/lib/libwox_orvik_lp64.so.2 ok");
    EXPECT_EQ(outcome.attempts(), expected) << outcome.describe();
    // A runtime that is not found leaves stderr empty and the load goes on.
    EXPECT_EQ(outcome.err, "");
    // Message 1452 comes before the PGI runtime is sought, and only for it.
    Lines lines = outcome.lines();
    auto warning = std::find(lines.begin(), lines.end(), kPgiWarning);
    if (row.code == 2) {
        ASSERT_NE(warning, lines.end()) << outcome.describe();
        // The warning sits exactly between the successful core open and the first attempt at
        // libpgmp in the library directory.
        EXPECT_EQ(*(warning - 1), "dlopen: $R/x/y/lib/libwox_core.so.2 ok");
        EXPECT_EQ(*(warning + 1), "dlopen: $R/x/y/lib/libpgmp.so fail");
    } else {
        EXPECT_EQ(warning, lines.end());
    }
}

// The four places a runtime is sought, in order: the library directory, the program's bin
// directory, a compiler directory three levels above the library directory, and the bare name,
// which dlopen resolves through its own search. found_by_name marks that last attempt as
// successful.
Lines sought(const std::string& runtime, bool found_by_name = false) {
    return {"$R/x/y/lib/" + runtime + " fail", "$R/bin/" + runtime + " fail",
            "$R/x/y/lib/../../../compiler/lib/orvik64/" + runtime + " fail",
            runtime + (found_by_name ? " ok" : " fail")};
}

// Code 1 seeks no runtime. In the default scene only libgomp.so.1 is found, by bare name; the
// other runtimes fail in all four places.
INSTANTIATE_TEST_SUITE_P(Table, ThreadingRuntime,
                         ::testing::Values(RuntimeCase{0, sought("libvomp5.so")}, RuntimeCase{1, {}},
                                           RuntimeCase{2, sought("libpgmp.so")},
                                           RuntimeCase{3, sought("libgomp.so.1", true)},
                                           RuntimeCase{4, sought("libksu.so.2")}),
                         [](const auto& info) { return "Code" + std::to_string(info.param.code); });

// The code-0 runtime is placed in one of three places per run. Wherever it is, the last attempt
// must succeed, and the runtime opens between the core and the threading library.
TEST(ThreadingRuntime, FoundInTheProgramDirectoryOrTheCompilerDirectory) {
    const std::string runtime = std::string(WOX_FAKE_RUNTIME_DIR) + "/libvomp5.so";
    for (const char* place : {"bin", "compiler/lib/orvik64", "x/y/lib"}) {
        SCOPED_TRACE(place);
        StandardScene scene;
        scene.put_file(runtime, std::string(place) + "/libvomp5.so");
        Outcome outcome = first_load(scene, {}, {});
        ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
        Lines attempts = outcome.attempts_of("libvomp5.so");
        ASSERT_FALSE(attempts.empty());
        // The last three characters of the final attempt line must be " ok".
        EXPECT_EQ(attempts.back().substr(attempts.back().size() - 3), " ok") << outcome.describe();
        EXPECT_EQ(scene.trace(), (Lines{"libwox_core.so.2", "libvomp5.so", "libwox_orvik_thread.so.2",
                                        "libwox_orvik_lp64.so.2"}));
    }
}

// ------------------------------------------------------------ setters
struct SetterCase {
    const char* label;
    Environment environment;
    Lines before;           // steps before the first load
    Lines before_expected;  // their result lines
    int threading;          // codes after the first load
    int interface;
    Lines after;  // steps after it
    // The result lines expected from the after steps.
    Lines after_expected;
};

void PrintTo(const SetterCase& row, std::ostream* out) { *out << row.label; }

class LayerSetters : public ::testing::TestWithParam<SetterCase> {};

TEST_P(LayerSetters, HoldBeforeTheFirstLoadAndOnlyReportAfterIt) {
    const SetterCase& row = GetParam();
    StandardScene scene;
    Outcome outcome = first_load(scene, {}, row.environment, row.before, row.after);
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    // Keeps only setter results and code reports, recognised by their prefixes, in output order.
    Lines results;
    for (const std::string& line : outcome.lines())
        if (line.rfind("set_", 0) == 0 || line.rfind("threading", 0) == 0 || line.rfind("interface", 0) == 0)
            results.push_back(line);
    // The expected lines are the before results, then the two code reports of the first load, then
    // the after results.
    Lines expected = row.before_expected;
    expected.push_back("threading = " + std::to_string(row.threading));
    expected.push_back("interface = " + std::to_string(row.interface));
    expected.insert(expected.end(), row.after_expected.begin(), row.after_expected.end());
    EXPECT_EQ(results, expected) << outcome.describe();
    // The opened files must match the final codes, so a setter's value is shown to reach the load
    // itself.
    EXPECT_EQ(outcome.opened(), (Lines{"libwox_core.so.2", kThreadingFiles[row.threading],
                                       kInterfaceFiles[row.interface]}))
        << outcome.describe();
}

// Worked rows follow. Before any load the threading code reads -1. A setter stores any value but
// -1 and returns it, and the first stored value wins against later calls. Values outside 0 to 4,
// such as 7, -5 or 9, load as code 0. After the load a setter changes nothing and returns the code
// in force. The interface setter refuses values outside 0 to 3 by returning -1, and first wins
// there too. An interface query before any load settles the code from the word, after which
// neither a setter nor setenv changes it.
INSTANTIATE_TEST_SUITE_P(
    Table, LayerSetters,
    ::testing::Values(
        SetterCase{"ThreadingOutOfRangeBecomesOwnLayer",
                   {},
                   {"get_threading", "set_threading=7", "get_threading"},
                   {"threading = -1", "set_threading(7) = 7", "threading = 7"},
                   0,
                   0,
                   {"set_threading=1", "get_threading"},
                   {"set_threading(1) = 0", "threading = 0"}},
        SetterCase{"ThreadingSetterBeatsWord",
                   {{"WOX_THREADING_LAYER", "gnu"}},
                   {"set_threading=1"},
                   {"set_threading(1) = 1"},
                   1,
                   0,
                   {"set_threading=3"},
                   {"set_threading(3) = 1"}},
        SetterCase{"ThreadingFirstSetterWins",
                   {},
                   {"set_threading=4", "set_threading=1"},
                   {"set_threading(4) = 4", "set_threading(1) = 4"},
                   4,
                   0,
                   {},
                   {}},
        SetterCase{"ThreadingMinusOneLeavesChoiceOpen",
                   {{"WOX_THREADING_LAYER", "seq"}},
                   {"set_threading=-1", "set_threading=-1"},
                   {"set_threading(-1) = -1", "set_threading(-1) = -1"},
                   1,
                   0,
                   {},
                   {}},
        SetterCase{"ThreadingNegativeBecomesOwnLayer", {}, {"set_threading=-5"}, {"set_threading(-5) = -5"}, 0, 0,
                   {}, {}},
        SetterCase{"ThreadingByReference",
                   {},
                   {"set_threading_ref=4"},
                   {"set_threading_ref(4) = 4"},
                   4,
                   0,
                   {"set_threading_ref=2"},
                   {"set_threading_ref(2) = 4"}},
        SetterCase{"ThreadingByReferenceOutOfRange", {}, {"set_threading_ref=9"}, {"set_threading_ref(9) = 9"}, 0, 0,
                   {}, {}},
        SetterCase{"InterfaceRefusesOutOfRange",
                   {},
                   {"set_interface=4", "set_interface=-2", "set_interface=3", "set_interface=0"},
                   {"set_interface(4) = -1", "set_interface(-2) = -1", "set_interface(3) = 3",
                    "set_interface(0) = 3"},
                   0,
                   3,
                   {"set_interface=1"},
                   {"set_interface(1) = 3"}},
        SetterCase{"InterfaceSetterBeatsWord",
                   {{"WOX_INTERFACE_LAYER", "ILP64"}},
                   {"set_interface=2"},
                   {"set_interface(2) = 2"},
                   0,
                   2,
                   {},
                   {}},
        SetterCase{"InterfaceByReference",
                   {},
                   {"set_interface_ref=8", "set_interface_ref=-1", "set_interface_ref=1"},
                   {"set_interface_ref(8) = -1", "set_interface_ref(-1) = -1", "set_interface_ref(1) = 1"},
                   0,
                   1,
                   {"set_interface_ref=2"},
                   {"set_interface_ref(2) = 1"}},
        SetterCase{"InterfaceFixedBeforeAnyLoad",
                   {{"WOX_INTERFACE_LAYER", "gnu"}},
                   {"interface", "set_interface=1", "setenv=WOX_INTERFACE_LAYER=ILP64"},
                   {"interface = 2", "set_interface(1) = 2"},
                   0,
                   2,
                   {},
                   {}}),
    [](const auto& info) { return std::string(info.param.label); });

// ------------------------------------------------------------ interface words
struct InterfaceCase {
    const char* label;
    std::optional<std::string> value;  // of WOX_INTERFACE_LAYER
    int code;
};

void PrintTo(const InterfaceCase& row, std::ostream* out) { *out << row.label; }

class InterfaceWord : public ::testing::TestWithParam<InterfaceCase> {};

TEST_P(InterfaceWord, ChoosesTheInterfaceLibrary) {
    const InterfaceCase& row = GetParam();
    StandardScene scene;
    Environment environment;
    if (row.value) environment["WOX_INTERFACE_LAYER"] = *row.value;
    // The host resolver is asked after the load, so its answer shows which interface library is
    // searched first.
    Outcome outcome = first_load(scene, {}, environment, {}, {"resolve=wox_test_where"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    EXPECT_EQ(outcome.value("interface"), std::to_string(row.code));
    EXPECT_EQ(outcome.opened(),
              (Lines{"libwox_core.so.2", "libwox_orvik_thread.so.2", kInterfaceFiles[row.code]}));
    EXPECT_EQ(outcome.value("resolve wox_test_where"), std::string("$R/x/y/lib/") + kInterfaceFiles[row.code]);
}

// Worked rows follow. The value is split at commas into fields, each matched only in all-lowercase
// or all-uppercase. ILP64 alone gives 1, GNU alone gives 2, and both in either order give 3. A
// blank ends the value, so "GNU, ILP64" keeps only GNU. Empty and unknown fields are ignored and
// surrounding quotes are dropped; LP64 and mixed case match nothing. With 22 trailing commas the
// 31-character value gives 3; with 23 commas it is 32 characters long, is ignored and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, InterfaceWord,
    ::testing::Values(InterfaceCase{"Absent", std::nullopt, 0}, InterfaceCase{"ILP64", "ILP64", 1},
                      InterfaceCase{"ilp64", "ilp64", 1}, InterfaceCase{"gnu", "gnu", 2},
                      InterfaceCase{"ilp64CommaGnu", "ilp64,gnu", 3}, InterfaceCase{"GNUCommaILP64", "GNU,ILP64", 3},
                      InterfaceCase{"BlankAfterCommaEndsTheWord", "GNU, ILP64", 2},
                      InterfaceCase{"ExtraCommas", ",,GNU,,", 2}, InterfaceCase{"LP64", "LP64", 0},
                      InterfaceCase{"MixedCase", "Ilp64,Gnu", 0}, InterfaceCase{"UnknownFieldIgnored", "x,ILP64,y", 1},
                      InterfaceCase{"Quoted", "'gnu,ilp64'", 3}, InterfaceCase{"Empty", "", 0},
                      InterfaceCase{"ThirtyTwoCharacters", "GNU,ILP64" + std::string(23, ','), 0},
                      InterfaceCase{"ThirtyOneCharacters", "GNU,ILP64" + std::string(22, ','), 3}),
    [](const auto& info) { return std::string(info.param.label); });

// ------------------------------------------------------------ retry keeps codes
TEST(LayerCodes, AFailedLoadKeepsTheThreadingCodeAndTheNextAttemptUsesIt) {
    // The PGI threading library cannot load. The handler setter's own load takes code 2 from the
    // word PGI before setenv changes the word to seq. The expectations show the watched call keeps
    // code 2 rather than choosing again.
    StandardScene scene(false);
    scene.put_backends("x/y/lib", "full", {"libwox_pgi_thread.so.2"});
    Outcome outcome = scene.run_steps({"handler=count", "setenv=WOX_THREADING_LAYER=seq", "watch=1",
                                       "call=WOX_Get_Max_Threads", "watch=0", "get_threading"},
                                      {{"WOX_THREADING_LAYER", "PGI"}});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    // One load attempt for the setter, one for the call: the warning each time.
    EXPECT_EQ(outcome.count(kPgiWarning), 2);
    EXPECT_EQ(outcome.value("threading"), "2");
    // Exactly three attempts at the PGI file are expected, and none at the sequential file.
    EXPECT_EQ(outcome.attempts_of("libwox_pgi_thread.so.2").size(), 3u) << outcome.describe();
    EXPECT_EQ(outcome.attempts_of("libwox_sequential.so.2"), Lines{});
    EXPECT_EQ(outcome.with_prefix("probe: "), Lines{}) << "the code is chosen once";
}

// ------------------------------------------------------------ when codes are fixed
struct TimingCase {
    const char* label;
    std::string late_file;  // missing at first, renamed into place later
    std::string setter;     // called between the failed and the good load
    std::string setter_result;
    // The files the watched call is expected to open.
    Lines opened_at_last;
};

void PrintTo(const TimingCase& row, std::ostream* out) { *out << row.label; }

class ChoiceTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(ChoiceTiming, ThreadingCodeIsFixedPastTheCoreAndInterfaceCodePastTheThreadingLibrary) {
    const TimingCase& row = GetParam();
    StandardScene scene(false);
    // late_file cannot load in its place, and a working copy waits under the name late. The
    // handler setter's load fails on it, then the row's setter runs, the rename puts the file in
    // place, and the watched call loads.
    scene.put_backends("x/y/lib", "full", {row.late_file});
    scene.put_backend(row.late_file, "x/y/lib", "full", "late");
    Outcome outcome = scene.run_steps({"handler=count", row.setter,
                                       "rename=" + (scene.lib() / "late").string() + ":" +
                                           (scene.lib() / row.late_file).string(),
                                       "watch=1", "call=WOX_Get_Max_Threads", "watch=0"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    EXPECT_TRUE(outcome.has_line(row.setter_result)) << outcome.describe();
    EXPECT_EQ(outcome.opened(), row.opened_at_last) << outcome.describe();
}

// Worked rows follow. While the core is missing the threading code is still open, so
// set_threading(1) returns 1 and the sequential library opens. Once the core has loaded but the
// threading library has not, the code is already 0 and the setter returns 0. The interface code
// behaves the same one step later: it is settled once the threading library has loaded.
INSTANTIATE_TEST_SUITE_P(
    Table, ChoiceTiming,
    ::testing::Values(
        TimingCase{"ThreadingOpenWhileCoreMissing", "libwox_core.so.2", "set_threading=1", "set_threading(1) = 1",
                   {"libwox_core.so.2", "libwox_sequential.so.2", "libwox_orvik_lp64.so.2"}},
        TimingCase{"ThreadingFixedOnceCoreLoaded", "libwox_orvik_thread.so.2", "set_threading=1",
                   "set_threading(1) = 0",
                   {"libwox_core.so.2", "libwox_orvik_thread.so.2", "libwox_orvik_lp64.so.2"}},
        TimingCase{"InterfaceOpenWhileThreadingMissing", "libwox_orvik_thread.so.2", "set_interface=3",
                   "set_interface(3) = 3",
                   {"libwox_core.so.2", "libwox_orvik_thread.so.2", "libwox_gf_ilp64.so.2"}},
        TimingCase{"InterfaceFixedOnceThreadingLoaded", "libwox_orvik_lp64.so.2", "set_interface=3",
                   "set_interface(3) = 0",
                   {"libwox_core.so.2", "libwox_orvik_thread.so.2", "libwox_orvik_lp64.so.2"}}),
    [](const auto& info) { return std::string(info.param.label); });

// ------------------------------------------------------------ setters racing a choice
// A setter runs on another thread at the moment a rule reads its variable:
// after the rule has found the code unset, before it stores its own. One of
// the two wins; the setter's result, the code in force and the library
// opened agree.
struct RaceCase {
    const char* label;
    Environment environment;
    std::string setter;  // run at the first read of the variable
    // The environment variable whose first read runs the setter.
    std::string variable;
    Lines trigger;        // the steps that make the rule run
    std::string setter_result;
    // The codes expected in force after the call.
    int threading;
    int interface;
};

void PrintTo(const RaceCase& row, std::ostream* out) { *out << row.label; }

class SetterRace : public ::testing::TestWithParam<RaceCase> {};

TEST_P(SetterRace, ExactlyOneWriterFixesTheCode) {
    const RaceCase& row = GetParam();
    StandardScene scene;
    // The race step comes first, before any step can read the variable.
    Lines steps = {"race=" + row.variable + ":" + row.setter, "watch=1"};
    steps.insert(steps.end(), row.trigger.begin(), row.trigger.end());
    for (const char* step : {"call=WOX_Get_Max_Threads", "watch=0", "get_threading", "interface"}) steps.push_back(step);
    Outcome outcome = scene.run_steps(steps, row.environment);
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    EXPECT_TRUE(outcome.has_line(row.setter_result)) << outcome.describe();
    EXPECT_EQ(outcome.value("threading"), std::to_string(row.threading));
    EXPECT_EQ(outcome.value("interface"), std::to_string(row.interface));
    Lines opened = outcome.opened();
    // The libraries for both final codes must be among those opened.
    EXPECT_NE(std::find(opened.begin(), opened.end(), kThreadingFiles[row.threading]), opened.end())
        << outcome.describe();
    EXPECT_NE(std::find(opened.begin(), opened.end(), kInterfaceFiles[row.interface]), opened.end())
        << outcome.describe();
}

// In every row the setter wins and returns its own value, which beats the word: gnu gives way to 1
// and ilp64 to 2 in the last two rows. The trigger is the first load, an interface query or a
// cluster resolution.
INSTANTIATE_TEST_SUITE_P(
    Table, SetterRace,
    ::testing::Values(
        RaceCase{"ThreadingSetterDuringTheLoadersChoice", {}, "set_threading=1", "WOX_THREADING_LAYER",
                 {"call=WOX_Get_Max_Threads"}, "set_threading(1) = 1", 1, 0},
        RaceCase{"InterfaceSetterDuringTheLoadersChoice", {}, "set_interface=3", "WOX_INTERFACE_LAYER",
                 {"call=WOX_Get_Max_Threads"}, "set_interface(3) = 3", 0, 3},
        RaceCase{"InterfaceSetterDuringADataFittingQuery", {{"WOX_INTERFACE_LAYER", "gnu"}}, "set_interface=1",
                 "WOX_INTERFACE_LAYER", {"interface"}, "set_interface(1) = 1", 0, 1},
        RaceCase{"InterfaceSetterDuringTheClusterRule", {{"WOX_INTERFACE_LAYER", "ilp64"}}, "set_interface=2",
                 "WOX_INTERFACE_LAYER", {"cdft=wox_test_where"}, "set_interface(2) = 2", 0, 2}),
    [](const auto& info) { return std::string(info.param.label); });

// Threads set both layers while others make first calls and ask for the
// interface code, in fresh processes: every setter's result and every
// answer is the code in force, whose libraries are the ones opened. Built
// with ThreadSanitizer, this also shows any unsynchronised access to a code.
TEST(SetterRace, StormOfSettersAndFirstCalls) {
    StandardScene scene;
    // Each of the 24 runs is a separate run_steps call, with sixteen storm operations racing
    // inside it.
    for (int run = 0; run < 24; ++run) {
        SCOPED_TRACE(run);
        Outcome outcome = scene.run_steps({"storm=16", "get_threading", "interface", "loaded"});
        ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
        ASSERT_EQ(outcome.err, "");
        const std::string threading = outcome.value("threading");
        const std::string interface = outcome.value("interface");
        Lines results = outcome.with_prefix("storm ");
        ASSERT_EQ(results.size(), 16u) << outcome.describe();
        for (const std::string& result : results) {
            // The code is the text after the last blank, so a line ending " = 3" gives "3".
            const std::string code = result.substr(result.rfind(' ') + 1);
            // set_threading results are checked against the final threading code. set_interface
            // results and interface answers are checked against the final interface code. Other
            // storm results are only counted.
            if (result.rfind("set_threading", 0) == 0)
                EXPECT_EQ(code, threading) << result << "\n" << outcome.describe();
            else if (result.rfind("set_interface", 0) == 0 || result.rfind("interface", 0) == 0)
                EXPECT_EQ(code, interface) << result << "\n" << outcome.describe();
        }
        const int threading_code = std::stoi(threading);
        const int interface_code = std::stoi(interface);
        // The range check comes before the codes index the file tables, so an out-of-range answer
        // stops the run here and never reads past either array.
        ASSERT_TRUE(threading_code >= 0 && threading_code <= 4 && interface_code >= 0 && interface_code <= 3);
        // Each "loaded: " line names a library in the process after the storm; both chosen files
        // must be among them.
        EXPECT_TRUE(outcome.has_line("loaded: $R/x/y/lib/" + std::string(kThreadingFiles[threading_code])))
            << outcome.describe();
        EXPECT_TRUE(outcome.has_line("loaded: $R/x/y/lib/" + std::string(kInterfaceFiles[interface_code])))
            << outcome.describe();
    }
}

}  // namespace
}  // namespace loader_test
