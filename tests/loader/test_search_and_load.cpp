// Where the back-end libraries are sought, in which order they are opened,
// and how a library that cannot be opened is reported.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include "scene.h"

namespace loader_test {
namespace {

using Lines = std::vector<std::string>;

// ------------------------------------------------------------ search order
struct SearchCase {
    // Row name. It serves both as the printed parameter and as the suffix of the generated test
    // name.
    const char* label;
    // When true, the program is placed in x/y/lib itself, so $B and $L name one directory and the
    // program-directory attempt is expected to be dropped.
    bool program_beside_library;  // one directory for both
    // Each entry is a key of the places map in the test body. An empty list leaves the core
    // nowhere.
    std::vector<std::string> core_in;  // of "lib", "bin", "path"
    // Expected attempts in order, each ending in " ok" or " fail". An entry with no directory
    // stands for the dynamic loader's own search by plain name.
    Lines core_attempts;               // $L library directory, $B program directory
    // Expected result of resolving wox_test_core_only: either the core file that was loaded, or
    // "null" when every attempt failed.
    std::string core_loaded;
};

// gtest calls this to print a row, so a failing case is shown by its label instead of a byte dump
// of the struct.
void PrintTo(const SearchCase& row, std::ostream* out) { *out << row.label; }

class SearchOrder : public ::testing::TestWithParam<SearchCase> {};

// Replaces every "$L" and then every "$B" with paths that still hold "$R". Each search restarts at
// the front, which ends because neither replacement contains "$L" or "$B". Example:
// "$B/libwox_core.so.2 ok" becomes "$R/bin/libwox_core.so.2 ok".
std::string expand(std::string text) {
    for (auto [from, to] : {std::pair{"$L", "$R/x/y/lib"}, std::pair{"$B", "$R/bin"}})
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from)) text.replace(at, 2, to);
    return text;
}

TEST_P(SearchOrder, CoreIsSoughtInLibraryThenProgramDirectoryThenByPlainName) {
    const SearchCase& row = GetParam();
    StandardScene scene(false);
    // Every back end except the core goes into the library directory, so the core's search is the
    // only thing that varies between rows.
    scene.put_backends("x/y/lib", "full", {"libwox_core.so.2"});
    const std::map<std::string, std::string> places = {{"lib", "x/y/lib"}, {"bin", "bin"}, {"path", "path"}};
    // places.at throws for a key the map lacks, so a misspelt row fails loudly instead of silently
    // placing nothing.
    for (const std::string& place : row.core_in) scene.put_backend("libwox_core.so.2", places.at(place));
    // Beside-library rows get a new program in x/y/lib. The other rows use the program under bin,
    // which matches the "$B" expansion "$R/bin".
    fs::path program = row.program_beside_library ? scene.put_program("x/y/lib") : scene.bin() / "wox_loader_scenario";

    // LD_LIBRARY_PATH points at the scene's path directory, so the last, plain-name attempt finds
    // a core placed there; it is then expected as $R/path/libwox_core.so.2.
    Outcome outcome = scene.run({program,
                                 {"open=" + scene.library(), "watch=1", "handler=count", "watch=0",
                                  "resolve=wox_test_core_only"},
                                 {{"LD_LIBRARY_PATH", scene.path().string()}}});
    // Only a clean exit is required, not status 0. Rows with no core at all are still expected to
    // reach the resolve step and print "null".
    ASSERT_TRUE(outcome.exited) << outcome.describe();
    Lines expected;
    // The table stays short because each expected line is expanded here, leaving "$R" in place as
    // in the outcome's lines.
    for (const std::string& attempt : row.core_attempts) expected.push_back(expand(attempt));
    EXPECT_EQ(outcome.attempts_of("libwox_core.so.2"), expected) << outcome.describe();
    EXPECT_EQ(outcome.value("resolve wox_test_core_only"), expand(row.core_loaded)) << outcome.describe();
}

INSTANTIATE_TEST_SUITE_P(
    Table, SearchOrder,
    ::testing::Values(
        SearchCase{"EverywhereTakesLibraryDirectory", false, {"lib", "bin", "path"}, {"$L/libwox_core.so.2 ok"},
                   "$L/libwox_core.so.2"},
        SearchCase{"ProgramDirectoryBeforePlainName", false, {"bin", "path"},
                   {"$L/libwox_core.so.2 fail", "$B/libwox_core.so.2 ok"}, "$B/libwox_core.so.2"},
        SearchCase{"PlainNameLast", false, {"path"},
                   {"$L/libwox_core.so.2 fail", "$B/libwox_core.so.2 fail", "libwox_core.so.2 ok"},
                   "$R/path/libwox_core.so.2"},
        SearchCase{"NowhereMakesThreeAttempts", false, {},
                   {"$L/libwox_core.so.2 fail", "$B/libwox_core.so.2 fail", "libwox_core.so.2 fail"}, "null"},
        SearchCase{"EqualDirectoriesTwoAttempts", true, {"path"},
                   {"$L/libwox_core.so.2 fail", "libwox_core.so.2 ok"}, "$R/path/libwox_core.so.2"},
        SearchCase{"EqualDirectoriesFoundFirst", true, {"lib", "path"}, {"$L/libwox_core.so.2 ok"},
                   "$L/libwox_core.so.2"},
        SearchCase{"EqualDirectoriesNowhere", true, {}, {"$L/libwox_core.so.2 fail", "libwox_core.so.2 fail"},
                   "null"}),
    [](const auto& info) { return std::string(info.param.label); });

// Only the path directory holds back ends. Each of the three main libraries must therefore fail in
// $R/x/y/lib and $R/bin before its plain name succeeds and is reported as loaded from $R/path.
TEST(Search, EveryMainLibraryIsSoughtTheSameWay) {
    StandardScene scene(false);
    scene.put_backends("path");
    // One call is enough to make all three main libraries load. The watch steps bracket it so that
    // only the attempts made by that call are recorded.
    Outcome outcome = scene.run_steps({"watch=1", "call=WOX_Get_Max_Threads", "watch=0", "loaded"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    for (const char* file : {"libwox_core.so.2", "libwox_orvik_thread.so.2", "libwox_orvik_lp64.so.2"}) {
        std::string name = file;
        EXPECT_EQ(outcome.attempts_of(name), (Lines{"$R/x/y/lib/" + name + " fail", "$R/bin/" + name + " fail",
                                                    name + " ok"}))
            << outcome.describe();
        EXPECT_TRUE(outcome.has_line("loaded: $R/path/" + name)) << outcome.describe();
    }
}

TEST(Search, AFailedAttemptInTheLibraryDirectoryIsNotReportedWhenALaterOneSucceeds) {
    StandardScene scene;
    // A text file under the core's name makes the library-directory attempt fail with a real
    // dlopen error, while a loadable core waits on the path.
    scene.put_text("x/y/lib/libwox_core.so.2", "not a library\n");
    scene.put_backend("libwox_core.so.2", "path");
    Outcome outcome = scene.run_steps({"resolve=wox_test_core_only"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    // The whole standard output is compared, so any extra line about the failed first attempt
    // would break the test. Standard error must stay empty as well.
    EXPECT_EQ(outcome.out, "open: ok\nresolve wox_test_core_only = $R/path/libwox_core.so.2\nscenario: done\n");
    EXPECT_EQ(outcome.err, "");
}

// ------------------------------------------------------------ load order
// A runtime buffer as the "peek" step prints it: its length, then its text.
std::string peeked(const Scene& scene, const std::string& text) {
    // The expected text keeps "$R" as the outcome's values do, but the printed length counts the
    // real root, so the two characters of "$R" are traded for the root's length. Example: with
    // root "/tmp/s" (6 characters), "$R/bin/" (7) gives 7 - 2 + 6 = 11, the length of
    // "/tmp/s/bin/".
    return std::to_string(text.size() - 2 + scene.root().string().size()) + " [" + text + "]";
}

TEST(LoadOrder, NothingIsOpenedAtLoadTimeThenCoreThreadingInterfaceOnce) {
    StandardScene scene;
    // "loaded" runs before any call to show what is open at load time. The two calls then check
    // that the back ends load only once and that both calls return the reply 41.
    Outcome outcome = scene.run_steps({"loaded", "peek=DispLibPath", "reply=41", "watch=1",
                                       "call=WOX_Get_Max_Threads", "call=WOX_Get_Max_Threads", "watch=0"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    // An empty list means no "loaded: " line appeared at load time, so no back end was opened
    // before the first call.
    EXPECT_EQ(outcome.with_prefix("loaded: "), Lines{}) << "back ends opened at load time";
    EXPECT_EQ(outcome.value("peek DispLibPath"), "0 []") << "directories computed at load time";
    // The scene trace records each back end as it is opened. The expected order is core, then
    // threading layer, then interface layer.
    EXPECT_EQ(scene.trace(), (Lines{"libwox_core.so.2", "libwox_orvik_thread.so.2", "libwox_orvik_lp64.so.2"}));
    EXPECT_EQ(outcome.opened(), (Lines{"libwox_core.so.2", "libwox_orvik_thread.so.2", "libwox_orvik_lp64.so.2"}))
        << "the second call must not load again";
    EXPECT_EQ(outcome.count("call WOX_Get_Max_Threads = 41"), 2) << outcome.describe();
    // No "dlopen mode: " line may appear at all; the message states the binding the back ends are
    // expected to be opened with.
    EXPECT_EQ(outcome.with_prefix("dlopen mode: "), Lines{}) << "back ends open with lazy binding, globally";
}

TEST(Search, TheProgramDirectoryIsThatOfTheExecutableFileNotOfALinkToIt) {
    StandardScene scene(false);
    // Every back end except the core goes in the library directory. One core in bin and another in
    // links then show which program directory is used.
    scene.put_backends("x/y/lib", "full", {"libwox_core.so.2"});
    scene.put_backend("libwox_core.so.2", "bin");
    scene.put_backend("libwox_core.so.2", "links");
    // The link lives in links and points at the real program in bin; the run below starts the
    // program through the link.
    fs::create_symlink(scene.bin() / "wox_loader_scenario", scene.root() / "links/wox_loader_scenario");
    Outcome outcome = scene.run({scene.root() / "links/wox_loader_scenario",
                                 {"open=" + scene.library(), "resolve=wox_test_core_only"}});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    // A core found beside the link would be $R/links/libwox_core.so.2. Getting the one in bin
    // shows the link was followed to the executable file.
    EXPECT_EQ(outcome.value("resolve wox_test_core_only"), "$R/bin/libwox_core.so.2");
}

TEST(LoadOrder, DirectoriesComeFromTheLoaderRecordAndTheExecutableLink) {
    StandardScene scene;
    // The run's working directory is work, and that is what DispLibCWD is expected to hold.
    Outcome outcome = scene.run({scene.bin() / "wox_loader_scenario",
                                 {"open=" + scene.library(), "resolve=wox_test_where", "peek=DispLibCWD",
                                  "peek=DispLibPath", "peek=EXEPath"},
                                 {},
                                 scene.dir("work")});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    // Without a symbol table the peek steps print "unavailable". The test then skips instead of
    // failing, since the stored directories cannot be read.
    if (outcome.value("peek DispLibPath") == "unavailable") GTEST_SKIP() << "library has no symbol table";
    // Each stored directory ends in a slash. peeked supplies the length that the program prints in
    // front of the text.
    EXPECT_EQ(outcome.value("peek DispLibCWD"), peeked(scene, "$R/work/"));
    EXPECT_EQ(outcome.value("peek DispLibPath"), peeked(scene, "$R/x/y/lib/"));
    EXPECT_EQ(outcome.value("peek EXEPath"), peeked(scene, "$R/bin/"));
}

TEST(LoadOrder, LibraryOpenedThroughARelativePathUsesTheWorkingDirectoryOfLoadTime) {
    Scene scene;
    // Both the library and the back ends sit in rel/sub. The library is opened as
    // "sub/libwox_rt.so.2" from a working directory of rel.
    scene.put_library("rel/sub");
    scene.put_backends("rel/sub");
    scene.put_program("bin");
    scene.dir("elsewhere");
    // chdir moves elsewhere before the first resolve, yet the back ends must still come from
    // rel/sub. This shows the library directory was fixed at load time, not when the back ends are
    // first needed.
    Outcome outcome = scene.run({scene.root() / "bin/wox_loader_scenario",
                                 {"open=sub/libwox_rt.so.2", "chdir=" + (scene.root() / "elsewhere").string(),
                                  "watch=1", "resolve=wox_test_where", "watch=0", "peek=DispLibPath"},
                                 {},
                                 scene.root() / "rel"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    // A single successful attempt means the candidate from the library directory was right on the
    // first try.
    EXPECT_EQ(outcome.attempts_of("libwox_core.so.2"), Lines{"$R/rel/sub/libwox_core.so.2 ok"});
    EXPECT_EQ(outcome.value("resolve wox_test_where"), "$R/rel/sub/libwox_orvik_lp64.so.2");
    if (outcome.value("peek DispLibPath") != "unavailable")
        EXPECT_EQ(outcome.value("peek DispLibPath"), peeked(scene, "$R/rel/sub/"));
}

// ------------------------------------------------------------ library directory
// The library's directory is that of the file name the dynamic loader
// records for it: the name it was opened under (a link is not followed) or
// found under on the library path; a relative one is joined to the working
// directory of load time.
struct PlaceCase {
    const char* label;
    std::string library_in;                                  // scene-relative
    std::vector<std::pair<std::string, std::string>> links;  // link -> target as written, "$R" expanded
    std::string backends_in;                                 // scene-relative
    std::string cwd;                                         // scene-relative, "" for the root
    std::string open;                                        // as passed to dlopen, "$R" expanded
    std::string library_path;                                // LD_LIBRARY_PATH, "$R" expanded; "" unset
    std::string directory;                                   // expected, "$R/..."
};

void PrintTo(const PlaceCase& row, std::ostream* out) { *out << row.label; }

class LibraryDirectory : public ::testing::TestWithParam<PlaceCase> {};

// Replaces each "$R" with the scene root. Each search resumes at the start of the root just
// inserted.
std::string with_root(const Scene& scene, std::string text) {
    for (size_t at = text.find("$R"); at != std::string::npos; at = text.find("$R", at))
        text.replace(at, 2, scene.root().string());
    return text;
}

TEST_P(LibraryDirectory, IsThatOfTheNameTheLoaderRecords) {
    const PlaceCase& row = GetParam();
    Scene scene;
    // The library goes in library_in and the back ends in backends_in. For link rows that is the
    // link's directory, so finding the core there proves that the name opened, not its target, set
    // the directory.
    scene.put_library(row.library_in);
    scene.put_program("bin");
    scene.put_backends(row.backends_in);
    for (const auto& [link, target] : row.links) {
        // A link may sit in a directory that does not exist yet, such as links, so its parent is
        // created first.
        fs::create_directories((scene.root() / link).parent_path());
        // Targets are written as given in the row. A relative one such as
        // "../x/y/lib/libwox_rt.so.2" resolves against the link's own directory.
        fs::create_symlink(with_root(scene, target), scene.root() / link);
    }
    Environment environment;
    // An empty library_path leaves LD_LIBRARY_PATH out of the run's environment entirely rather
    // than setting it to an empty value.
    if (!row.library_path.empty()) environment["LD_LIBRARY_PATH"] = with_root(scene, row.library_path);
    Outcome outcome = scene.run({scene.root() / "bin/wox_loader_scenario",
                                 {"open=" + with_root(scene, row.open), "watch=1", "resolve=wox_test_core_only",
                                  "watch=0", "peek=DispLibPath"},
                                 environment,
                                 scene.root() / row.cwd});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    // Exactly one successful attempt, from the expected directory, is allowed. Any failed attempt
    // before it would mean the directory was derived wrongly.
    EXPECT_EQ(outcome.attempts_of("libwox_core.so.2"), Lines{row.directory + "libwox_core.so.2 ok"})
        << outcome.describe();
    EXPECT_EQ(outcome.value("resolve wox_test_core_only"), row.directory + "libwox_core.so.2");
    if (outcome.value("peek DispLibPath") != "unavailable")
        EXPECT_EQ(outcome.value("peek DispLibPath"), peeked(scene, row.directory));
}

// DotRelativeName expects "$R/x/y/./lib/", so a "./" in the name is kept, not normalised.
// LinkedDirectory expects "$R/linked/" although the file lies in x/y/lib. The relative library
// path "y/lib" with working directory x gives "$R/x/y/lib/".
INSTANTIATE_TEST_SUITE_P(
    Table, LibraryDirectory,
    ::testing::Values(
        PlaceCase{"AbsoluteName", "x/y/lib", {}, "x/y/lib", "", "$R/x/y/lib/libwox_rt.so.2", "", "$R/x/y/lib/"},
        PlaceCase{"LinkToTheFile", "x/y/lib", {{"links/libwox_rt.so.2", "$R/x/y/lib/libwox_rt.so.2"}}, "links", "",
                  "$R/links/libwox_rt.so.2", "", "$R/links/"},
        PlaceCase{"RelativeLinkToTheFile", "x/y/lib", {{"links/libwox_rt.so.2", "../x/y/lib/libwox_rt.so.2"}}, "links",
                  "", "$R/links/libwox_rt.so.2", "", "$R/links/"},
        PlaceCase{"LinkedDirectory", "x/y/lib", {{"linked", "x/y/lib"}}, "x/y/lib", "", "$R/linked/libwox_rt.so.2", "",
                  "$R/linked/"},
        PlaceCase{"RelativeName", "x/y/lib", {}, "x/y/lib", "x", "y/lib/libwox_rt.so.2", "", "$R/x/y/lib/"},
        PlaceCase{"DotRelativeName", "x/y/lib", {}, "x/y/lib", "x/y", "./lib/libwox_rt.so.2", "", "$R/x/y/./lib/"},
        PlaceCase{"PlainNameOnTheLibraryPath", "x/y/lib", {}, "x/y/lib", "", "libwox_rt.so.2", "$R/x/y/lib",
                  "$R/x/y/lib/"},
        PlaceCase{"PlainNameOnARelativeLibraryPath", "x/y/lib", {}, "x/y/lib", "x", "libwox_rt.so.2", "y/lib",
                  "$R/x/y/lib/"},
        PlaceCase{"PlainNameThroughALinkOnTheLibraryPath", "x/y/lib",
                  {{"links/libwox_rt.so.2", "$R/x/y/lib/libwox_rt.so.2"}}, "links", "", "libwox_rt.so.2", "$R/links",
                  "$R/links/"},
        PlaceCase{"BesideTheExecutable", "bin", {}, "bin", "", "$R/bin/libwox_rt.so.2", "", "$R/bin/"},
        PlaceCase{"BesideTheExecutableThroughALink", "bin", {{"links/libwox_rt.so.2", "$R/bin/libwox_rt.so.2"}},
                  "links", "", "$R/links/libwox_rt.so.2", "", "$R/links/"}),
    [](const auto& info) { return std::string(info.param.label); });

// ------------------------------------------------------------ failures
struct FailureCase {
    const char* label;
    // Variables added to the run, such as a threading or interface layer choice; this choice
    // decides which back-end file the row needs.
    Environment environment;
    std::string failing;        // the library left out of the library directory
    bool corrupt;               // a text file stands in its place
    std::string before;         // expected output before messages 1430 and 1
};

void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.label; }

class LoadFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LoadFailure, ReportsTheLibraryDirectoryErrorAndEndsWithStatus2) {
    const FailureCase& row = GetParam();
    StandardScene scene(false);
    // Every back end except the failing one goes in the library directory. Nothing is placed
    // elsewhere, so the failing name fails in every place tried.
    scene.put_backends("x/y/lib", "full", {row.failing});
    // Corrupt rows put a text file under the name, so the library-directory attempt fails with a
    // different dlopen error than for a missing file.
    if (row.corrupt) scene.put_text("x/y/lib/" + row.failing, "not a library\n");
    Outcome outcome = scene.run_steps({"call=WOX_Get_Max_Threads"}, row.environment);
    // The test's own dlopen of the same path yields the exact error text the library got, whatever
    // wording the platform uses.
    std::string error = in_scene(scene, dlopen_error(scene.lib() / row.failing));
    ASSERT_TRUE(outcome.exited) << outcome.describe();
    EXPECT_EQ(outcome.status, 2);
    // The expected message carries the library-directory error, even though the later attempts, in
    // $B and by plain name, also fail.
    EXPECT_EQ(outcome.out, "open: ok\n" + row.before + loader_error(error) + cannot_load(row.failing));
    EXPECT_EQ(outcome.err, "");
}

// PgiMissingAfterWarning expects the kPgiWarning line before the error. GnuIlp64InterfaceMissing
// selects the gf_ilp64 interface file through two comma-separated values.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadFailure,
    ::testing::Values(FailureCase{"CoreMissing", {}, "libwox_core.so.2", false, ""},
                      FailureCase{"CoreNotALibrary", {}, "libwox_core.so.2", true, ""},
                      FailureCase{"OwnThreadingMissing", {}, "libwox_orvik_thread.so.2", false, ""},
                      FailureCase{"SequentialMissing", {{"WOX_THREADING_LAYER", "seq"}}, "libwox_sequential.so.2",
                                  false, ""},
                      FailureCase{"PgiMissingAfterWarning", {{"WOX_THREADING_LAYER", "PGI"}},
                                  "libwox_pgi_thread.so.2", false, std::string(kPgiWarning) + "\n"},
                      FailureCase{"InterfaceMissing", {}, "libwox_orvik_lp64.so.2", false, ""},
                      FailureCase{"GnuIlp64InterfaceMissing", {{"WOX_INTERFACE_LAYER", "GNU,ILP64"}},
                                  "libwox_gf_ilp64.so.2", false, ""},
                      FailureCase{"InterfaceNotALibrary", {}, "libwox_orvik_lp64.so.2", true, ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LoadFailure, TheRecordedErrorIsTheLibraryDirectoryAttemptsNotTheLastOne) {
    StandardScene scene(false);
    scene.put_backends("x/y/lib", "full", {"libwox_core.so.2"});
    scene.put_text("x/y/lib/libwox_core.so.2", "not a library\n");
    Outcome outcome = scene.run_steps({"call=WOX_Get_Max_Threads"});
    std::string own = dlopen_error(scene.lib() / "libwox_core.so.2");
    // Checks the premise: the library-directory error must differ from the missing-file text of
    // the later attempts. Otherwise the check below could not tell which attempt's error was
    // reported.
    ASSERT_EQ(own.find("cannot open shared object file"), std::string::npos) << own;
    EXPECT_EQ(outcome.out, "open: ok\n" + loader_error(in_scene(scene, own)) + cannot_load("libwox_core.so.2"));
}

TEST(LoadFailure, NameFoundNowhereGivesMessage3AndStatus2) {
    StandardScene scene(false);
    // "empty" back ends load but define no WOX_GET_MAX_THREADS. The failure is therefore a missing
    // name, reported under the upper-case name that was looked up.
    scene.put_backends("x/y/lib", "empty");
    Outcome outcome = scene.run_steps({"call=WOX_Get_Max_Threads"});
    ASSERT_TRUE(outcome.exited) << outcome.describe();
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "open: ok\n" + missing_function("WOX_GET_MAX_THREADS"));
    EXPECT_EQ(outcome.err, "");
}

// ------------------------------------------------------------ decision trace
// With WOX_BACKEND_VERBOSE on, the library says on standard error where it
// tried each back-end library and threading runtime and why each attempt
// failed, and which libraries it loaded, or could not, with the layers'
// reasons; with or without a core. The failure message follows as without
// the trace.
struct TraceCase {
    const char* label;
    std::vector<std::string> left_out;  // back-end files not in the library directory
    bool core_on_path;                  // the core on the library path instead
    Environment environment;
    // Expected exit status: 0 when the run completes, 2 when a library cannot be loaded.
    int status;
    std::string failing;  // the library whose failure ends the run, or ""
    Lines trace;          // $L library directory, $B program directory, $P library path, $N "no such file"
};

void PrintTo(const TraceCase& row, std::ostream* out) { *out << row.label; }

class DecisionTrace : public ::testing::TestWithParam<TraceCase> {};

// The loader's reason for a file that does not exist, after its name.
std::string no_such_file() {
    // A path that cannot exist makes dlopen report its missing-file reason.
    const std::string error = dlopen_error("/nonexistent/libwox_core.so.2");
    // Keeps the text from the first colon on. "$L/" + name + "$N" then rebuilds the message for a
    // missing file in any directory.
    return error.substr(error.find(':'));
}

// Replaces $L, $B, $P and $N in that order. After each replacement the search resumes past the
// inserted text, so inserted text is never rescanned. Example: "$L/libwox_core.so.2$N" becomes
// "$R/x/y/lib/libwox_core.so.2" followed by the missing-file reason.
std::string expand_trace(std::string text) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"$L", "$R/x/y/lib"}, {"$B", "$R/bin"},
                            {"$P", "$R/path"}, {"$N", no_such_file()}})
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

TEST_P(DecisionTrace, NamesEveryPlaceTriedAndWhyThenFailsAsWithoutIt) {
    const TraceCase& row = GetParam();
    StandardScene scene(false);
    // With no names left out and the core not on the path, no back ends are placed.
    // TheLibraryAlone relies on this: every core attempt fails.
    if (!row.left_out.empty() || row.core_on_path) {
        std::set<std::string> left_out(row.left_out.begin(), row.left_out.end());
        // core_on_path rows drop the core from the library directory and place it under path,
        // where only the plain-name search can find it.
        if (row.core_on_path) left_out.insert("libwox_core.so.2");
        scene.put_backends("x/y/lib", "full", left_out);
    }
    if (row.core_on_path) scene.put_backend("libwox_core.so.2", "path");
    Environment environment = row.environment;
    environment.emplace("WOX_BACKEND_VERBOSE", "1");
    Outcome outcome = scene.run_steps({"call=WOX_Get_Max_Threads"}, environment);
    ASSERT_TRUE(outcome.exited) << outcome.describe();
    EXPECT_EQ(outcome.status, row.status) << outcome.describe();
    std::string trace;
    // Each expected trace line gets the "wox backend: " prefix and a newline. Standard error is
    // compared whole, so it must hold exactly these lines and nothing else.
    for (const std::string& line : row.trace) trace += "wox backend: " + expand_trace(line) + "\n";
    EXPECT_EQ(outcome.err, trace);
    // Rows that succeed have failing set to "", and their standard output is not checked.
    if (!row.failing.empty()) {
        // The failure message is the one a run without the trace gives, built from the failing
        // file's library-directory path and the missing-file reason.
        EXPECT_EQ(outcome.out, "open: ok\n" + loader_error(expand_trace("$L/" + row.failing + "$N")) +
                                   cannot_load(row.failing));
    }
}

// The threading runtime is sought in four places: the entry library's directory, the executable's
// directory, the compiler directory three levels above, and the loader's own search. Rows where
// the default threading layer loads insert these lines before that layer's own line.
const Lines kRuntimeMissing = {
    "libvomp5.so not loaded from the entry library's directory $L/: $L/libvomp5.so$N",
    "libvomp5.so not loaded from the executable's directory $B/: $B/libvomp5.so$N",
    "libvomp5.so not loaded from the compiler directory beside the entry library $L/../../../compiler/lib/orvik64/: "
    "$L/../../../compiler/lib/orvik64/libvomp5.so$N",
    "libvomp5.so not found by the dynamic loader's own search (LD_LIBRARY_PATH=$P, then its cache and the system "
    "directories): libvomp5.so$N",
    "threading runtime of libwox_orvik_thread.so.2: none could be loaded (libvomp5.so)"};

// Joins several line lists in order, so rows can share kRuntimeMissing.
Lines concatenated(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecisionTrace,
    ::testing::Values(
        TraceCase{"TheLibraryAlone", {}, false, {}, 2, "libwox_core.so.2",
                  {"libwox_core.so.2 not loaded from the entry library's directory $L/: $L/libwox_core.so.2$N",
                   "libwox_core.so.2 not loaded from the executable's directory $B/: $B/libwox_core.so.2$N",
                   "libwox_core.so.2 not found by the dynamic loader's own search (LD_LIBRARY_PATH=$P, then its "
                   "cache and the system directories): libwox_core.so.2$N",
                   "core libwox_core.so.2: cannot be loaded"}},
        TraceCase{"TheCoreOnTheLibraryPath", {}, true, {}, 0, "",
                  concatenated(
                      {{"libwox_core.so.2 not loaded from the entry library's directory $L/: $L/libwox_core.so.2$N",
                        "libwox_core.so.2 not loaded from the executable's directory $B/: $B/libwox_core.so.2$N",
                        "core libwox_core.so.2: $P/libwox_core.so.2, found by the dynamic loader's own search"},
                       kRuntimeMissing,
                       {"threading layer libwox_orvik_thread.so.2, the default: $L/libwox_orvik_thread.so.2, found "
                        "in the entry library's directory",
                        "interface layer libwox_orvik_lp64.so.2, the default: $L/libwox_orvik_lp64.so.2, found in "
                        "the entry library's directory"}})},
        TraceCase{"TheThreadingLayerAskedForMissing", {"libwox_sequential.so.2"}, false,
                  {{"WOX_THREADING_LAYER", "sequential"}}, 2, "libwox_sequential.so.2",
                  {"core libwox_core.so.2: $L/libwox_core.so.2, found in the entry library's directory",
                   "libwox_sequential.so.2 not loaded from the entry library's directory $L/: "
                   "$L/libwox_sequential.so.2$N",
                   "libwox_sequential.so.2 not loaded from the executable's directory $B/: "
                   "$B/libwox_sequential.so.2$N",
                   "libwox_sequential.so.2 not found by the dynamic loader's own search (LD_LIBRARY_PATH=$P, then "
                   "its cache and the system directories): libwox_sequential.so.2$N",
                   "threading layer libwox_sequential.so.2, as WOX_THREADING_LAYER asks: cannot be loaded"}},
        TraceCase{"TheInterfaceLayerMissing", {"libwox_gf_lp64.so.2"}, false, {{"WOX_INTERFACE_LAYER", "GNU"}}, 2,
                  "libwox_gf_lp64.so.2",
                  concatenated(
                      {{"core libwox_core.so.2: $L/libwox_core.so.2, found in the entry library's directory"},
                       kRuntimeMissing,
                       {"threading layer libwox_orvik_thread.so.2, the default: $L/libwox_orvik_thread.so.2, found "
                        "in the entry library's directory",
                        "libwox_gf_lp64.so.2 not loaded from the entry library's directory $L/: "
                        "$L/libwox_gf_lp64.so.2$N",
                        "libwox_gf_lp64.so.2 not loaded from the executable's directory $B/: $B/libwox_gf_lp64.so.2$N",
                        "libwox_gf_lp64.so.2 not found by the dynamic loader's own search (LD_LIBRARY_PATH=$P, then "
                        "its cache and the system directories): libwox_gf_lp64.so.2$N",
                        "interface layer libwox_gf_lp64.so.2, as WOX_INTERFACE_LAYER reads: cannot be loaded"}})}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(HostResolver, InterfaceLibraryFirstThenCoreThenMessage3) {
    StandardScene scene;
    Outcome outcome = scene.run_steps(
        {"resolve=wox_test_where", "resolve=wox_test_core_only", "resolve=WOX_GET_MAX_THREADS", "resolve=no_such_name"});
    ASSERT_TRUE(outcome.exited) << outcome.describe();
    EXPECT_EQ(outcome.status, 2);
    // The first three names resolve. The fourth stops the run with message 3 and status 2, so
    // nothing may follow it.
    EXPECT_EQ(outcome.out, "open: ok\n"
                           "resolve wox_test_where = $R/x/y/lib/libwox_orvik_lp64.so.2\n"
                           "resolve wox_test_core_only = $R/x/y/lib/libwox_core.so.2\n"
                           "resolve WOX_GET_MAX_THREADS = $R/x/y/lib/libwox_core.so.2\n" +
                               missing_function("no_such_name"));
}

// ------------------------------------------------------------ working directory
std::string strip(const std::string& message) { return message.substr(0, message.size() - 1); }

// Creates $R/deep/... with a total path length of exactly `length`; returns
// the components below the root.
std::vector<std::string> make_deep_directory(const Scene& scene, size_t length) {
    // The first component is "deep"; the loop below adds letter-named components under it.
    std::vector<std::string> components = {"deep"};
    // Five characters for "/deep" after the root; the same "deep" component is counted here.
    size_t used = scene.root().string().size() + 5;
    size_t remaining = length - used;
    // Each later component takes at most 201 characters, counting its leading slash, so count is
    // remaining divided by 201, rounded up. Example: root "/tmp/s" and length 4093 give used 11,
    // remaining 4082, count 21.
    size_t count = (remaining + 200) / 201;
    for (size_t i = 0; i < count; ++i) {
        // Shares are spread evenly and none exceeds 201. Each name is the share minus one for its
        // slash, so the sum of the shares plus used equals length exactly. Example: the first
        // share is 4082 / 21 = 194, a name of 193 letters.
        size_t share = remaining / (count - i);
        // Letters advance with depth, 'a' to 'z' and round again, so neighbouring levels differ.
        components.push_back(std::string(share - 1, static_cast<char>('a' + i % 26)));
        remaining -= share;
    }
    // The tree is built through directory descriptors because its full path can be longer than one
    // path name may be.
    int fd = open(scene.root().c_str(), O_RDONLY | O_DIRECTORY);
    for (const std::string& component : components) {
        // A mkdirat failure, such as an existing directory, is ignored. The openat below decides
        // whether the walk can go on.
        mkdirat(fd, component.c_str(), 0755);
        int next = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        // Returns an empty list when any level cannot be opened, including when the root itself
        // could not be. Callers treat empty as failure.
        if (fd < 0) return {};
    }
    close(fd);
    return components;
}

// The deepest directory of make_deep_directory, opened (-1 on failure).
int open_deep_directory(const Scene& scene, const std::vector<std::string>& components) {
    int fd = open(scene.root().c_str(), O_RDONLY | O_DIRECTORY);
    for (const std::string& component : components) {
        // Once an open fails, fd stays -1 for the rest of the walk, and no descriptor is closed
        // twice.
        int next = fd < 0 ? -1 : openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) close(fd);
        fd = next;
    }
    // The caller owns the returned descriptor and must close it.
    return fd;
}

// Puts a slash before each component, so joined(...).substr(1) gives a path relative to the scene
// root.
std::string joined(const std::vector<std::string>& components) {
    std::string path;
    for (const std::string& component : components) path += "/" + component;
    return path;
}

struct CwdCase {
    // Total characters of the working directory's path, root included.
    size_t length;
    // Whether the stored DispLibCWD is expected to carry a trailing slash.
    bool slash_added;
};

void PrintTo(const CwdCase& row, std::ostream* out) { *out << row.length; }

class WorkingDirectory : public ::testing::TestWithParam<CwdCase> {};

TEST_P(WorkingDirectory, StoredWithASlashWhileItFits) {
    StandardScene scene;
    // The tree gives the working directory exactly the row's length.
    std::vector<std::string> components = make_deep_directory(scene, GetParam().length);
    ASSERT_FALSE(components.empty()) << "cannot build a directory of " << GetParam().length << " characters";
    // The components are passed to run so the program starts inside the deep directory, which one
    // path name cannot reach.
    Outcome outcome = scene.run({scene.bin() / "wox_loader_scenario",
                                 {"open=" + scene.library(), "peek=DispLibCWD", "resolve=wox_test_where"},
                                 {},
                                 scene.root(),
                                 components});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    if (outcome.value("peek DispLibCWD") == "unavailable") GTEST_SKIP() << "library has no symbol table";
    std::string expected = "$R" + joined(components) + (GetParam().slash_added ? "/" : "");
    // Rows 4093 and 4094 are stored with the slash, as 4094 and 4095 characters. At 4095 the slash
    // would make 4096, so the directory is stored without it.
    size_t expected_length = GetParam().length + (GetParam().slash_added ? 1 : 0);
    EXPECT_EQ(outcome.value("peek DispLibCWD"), std::to_string(expected_length) + " [" + expected + "]");
    // The directories of the back ends do not depend on it.
    EXPECT_EQ(outcome.value("resolve wox_test_where"), "$R/x/y/lib/libwox_orvik_lp64.so.2");
}

INSTANTIATE_TEST_SUITE_P(Table, WorkingDirectory,
                         ::testing::Values(CwdCase{4093, true}, CwdCase{4094, true}, CwdCase{4095, false}),
                         [](const auto& info) { return "Length" + std::to_string(info.param.length); });

TEST(WorkingDirectory, ARelativeLibraryNameThatNoLongerFitsLeavesTheLibraryDirectoryEmpty) {
    StandardScene scene(false);
    std::vector<std::string> components = make_deep_directory(scene, 4000);
    // Fewer than four components would leave `above`, the path without its last three components,
    // without any of them.
    ASSERT_GE(components.size(), 4u);
    std::string deep = joined(components).substr(1);
    // The library goes in a directory s under the deep working directory.
    scene.put_library(deep + "/s");
    scene.put_backends("path");
    // A runtime where the compiler directory would be if it were taken
    // relative to the working directory: it must not be opened.
    std::string above = joined({components.begin(), components.end() - 3}).substr(1);
    scene.put_file(std::string(WOX_FAKE_RUNTIME_DIR) + "/libvomp5.so", above + "/compiler/lib/orvik64/libvomp5.so");
    std::string relative = "s/";
    for (int i = 0; i < 50; ++i) relative += "./";
    // The name is "s/" plus 50 "./" plus "libwox_rt.so.2": 2 + 100 + 14 = 116 characters. With the
    // 4000-character working directory and a slash, that is 4117.
    relative += "libwox_rt.so.2";  // working directory + name: more than 4,095 characters
    Outcome outcome = scene.run({scene.bin() / "wox_loader_scenario",
                                 {"open=" + relative, "watch=1", "resolve=wox_test_core_only", "watch=0",
                                  "peek=DispLibPath"},
                                 {{"LD_LIBRARY_PATH", scene.path().string()}},
                                 scene.root(),
                                 components});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    // Without a library directory the first attempt is by plain name.
    EXPECT_EQ(outcome.attempts_of("libwox_core.so.2"), Lines{"libwox_core.so.2 ok"});
    EXPECT_EQ(outcome.value("resolve wox_test_core_only"), "$R/path/libwox_core.so.2");
    // libvomp5.so is first tried by plain name, since there is no library directory, then in
    // $R/bin, then by plain name again. No attempt is made in a compiler directory, so the runtime
    // placed above is never opened.
    EXPECT_EQ(outcome.attempts_of("libvomp5.so"),
              (Lines{"libvomp5.so fail", "$R/bin/libvomp5.so fail", "libvomp5.so fail"}));
    // All three back ends still open, in the usual order.
    EXPECT_EQ(scene.trace(), (Lines{"libwox_core.so.2", "libwox_orvik_thread.so.2", "libwox_orvik_lp64.so.2"}));
    if (outcome.value("peek DispLibPath") != "unavailable") EXPECT_EQ(outcome.value("peek DispLibPath"), "0 []");
}

TEST(WorkingDirectory, ACandidateThatDoesNotFitIsSkippedAndLeavesNoStaleErrorText) {
    // A library directory of 4,070 characters: the main libraries fit in a
    // candidate path, the longest device library name does not.
    StandardScene scene(false);
    // 4069 characters plus the trailing slash make the 4070-character library directory.
    std::vector<std::string> components = make_deep_directory(scene, 4069);
    ASSERT_FALSE(components.empty());
    std::string deep = joined(components).substr(1);
    scene.put_library(deep);
    // Leaving the sycl file out makes every attempt for it fail.
    scene.put_backends(deep, "full", {"libwox_sycl_data_fitting.so.4"});
    Outcome outcome = scene.run({scene.bin() / "wox_loader_scenario",
                                 {"open=" + (scene.root() / deep / "libwox_rt.so.2").string(), "resolve=wox_test_core_only",
                                  "watch=1", "sycl=wox_test_where@8"},
                                 {{"LD_LIBRARY_PATH", scene.path().string()}}});
    ASSERT_TRUE(outcome.exited) << outcome.describe();
    EXPECT_EQ(outcome.status, 2);
    // 4070 + 24 = 4094 characters fits the longest main name; 4070 + 29 = 4099 for this name does
    // not. The test expects that candidate to be dropped, with no attempt made in $L at all.
    EXPECT_EQ(outcome.attempts_of("libwox_sycl_data_fitting.so.4"),
              (Lines{"$R/bin/libwox_sycl_data_fitting.so.4 fail", "libwox_sycl_data_fitting.so.4 fail"}))
        << "the candidate that does not fit is not tried, not cut";
    Lines lines = outcome.lines();
    ASSERT_GE(lines.size(), 2u);
    // The error is recorded only from the library-directory attempt. That attempt was skipped, so
    // the message must carry empty error text, not the text of the core's earlier load.
    EXPECT_EQ(lines[lines.size() - 2], strip(loader_error(""))) << "no error text of an earlier call";
    EXPECT_EQ(lines.back(), strip(cannot_load("libwox_sycl_data_fitting.so.4")));
}

// A working directory that cannot be read when the library is loaded (a name
// of 4,096 bytes or more, or a removed directory) is left empty: the load
// of the library and the later loads go on without a message.
TEST(WorkingDirectory, TooLongToReadIsLeftEmptyAndTheLoadGoesOn) {
    StandardScene scene;
    // Both lengths are too long to read back as a working directory. 4096 is the first length that
    // no longer fits.
    for (size_t length : {4096u, 5000u}) {
        SCOPED_TRACE(length);
        std::vector<std::string> components = make_deep_directory(scene, length);
        ASSERT_FALSE(components.empty());
        Outcome outcome = scene.run({scene.bin() / "wox_loader_scenario",
                                     {"open=" + scene.library(), "resolve=wox_test_where", "peek=DispLibCWD"},
                                     {},
                                     scene.root(),
                                     components});
        ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
        EXPECT_EQ(outcome.value("resolve wox_test_where"), "$R/x/y/lib/libwox_orvik_lp64.so.2");
        EXPECT_EQ(outcome.err, "");
        if (outcome.value("peek DispLibCWD") != "unavailable") EXPECT_EQ(outcome.value("peek DispLibCWD"), "0 []");
        // Removes the tree so the next length builds its own from the root.
        remove_tree(scene.root() / "deep");
    }
}

TEST(WorkingDirectory, RemovedBeforeTheLibraryIsLoadedIsLeftEmpty) {
    StandardScene scene;
    // The program's first step removes this directory while it is still the working directory, so
    // it cannot be read when the library is loaded.
    fs::path gone = scene.dir("gone");
    Outcome outcome = scene.run({scene.bin() / "wox_loader_scenario",
                                 {"rmdir=" + gone.string(), "open=" + scene.library(), "resolve=wox_test_where",
                                  "peek=DispLibCWD"},
                                 {},
                                 gone});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    EXPECT_EQ(outcome.value("resolve wox_test_where"), "$R/x/y/lib/libwox_orvik_lp64.so.2");
    EXPECT_EQ(outcome.err, "");
    if (outcome.value("peek DispLibCWD") != "unavailable") EXPECT_EQ(outcome.value("peek DispLibCWD"), "0 []");
}

TEST(WorkingDirectory, ARelativeLibraryNameWithoutAWorkingDirectoryIsSoughtByPlainName) {
    StandardScene scene(false);
    scene.put_library("s");
    scene.put_backends("path");
    // 4200 characters, too long for the working directory to be read back.
    std::vector<std::string> components = make_deep_directory(scene, 4200);
    int deep = open_deep_directory(scene, components);
    ASSERT_GE(deep, 0);
    // A link s inside the deep directory points at $R/s. The relative name s/libwox_rt.so.2 then
    // opens from there even though the directory's name cannot be read.
    ASSERT_EQ(symlinkat((scene.root() / "s").c_str(), deep, "s"), 0);
    close(deep);
    Outcome outcome = scene.run({scene.bin() / "wox_loader_scenario",
                                 {"open=s/libwox_rt.so.2", "watch=1", "resolve=wox_test_core_only", "watch=0"},
                                 {{"LD_LIBRARY_PATH", scene.path().string()}},
                                 scene.root(),
                                 components});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    // Without a working directory the name gives no library directory, so the first attempt is
    // already by plain name.
    EXPECT_EQ(outcome.attempts_of("libwox_core.so.2"), (Lines{"libwox_core.so.2 ok"}));
    EXPECT_EQ(outcome.value("resolve wox_test_core_only"), "$R/path/libwox_core.so.2");
    EXPECT_EQ(outcome.err, "");
}

// ------------------------------------------------------------ executable directory
// Without a readable "/proc/self/exe" (here: an executable whose path needs
// more than 4,096 bytes) the executable's directory is passed over; the
// other places still serve.
TEST(ExecutableDirectory, AnUnreadableLinkSkipsTheExecutableDirectory) {
    StandardScene scene(false);
    scene.put_backends("x/y/lib", "full", {"libwox_core.so.2"});
    scene.put_backend("libwox_core.so.2", "path");
    // put_backend returns where it put the core, so the core can be hard-linked into the deep
    // directory below.
    fs::path core = scene.put_backend("libwox_core.so.2", "bin");
    std::vector<std::string> components = make_deep_directory(scene, 4200);
    int deep = open_deep_directory(scene, components);
    ASSERT_GE(deep, 0);
    // A hard link, not a symbolic one, is used: the executable's own link names the deep path,
    // which is too long, while a symbolic link would resolve to bin.
    ASSERT_EQ(linkat(AT_FDCWD, (scene.bin() / "wox_loader_scenario").c_str(), deep, "wox_loader_scenario", 0), 0);
    // A core beside the deep link would be found if the executable's directory were tried.
    ASSERT_EQ(linkat(AT_FDCWD, core.c_str(), deep, "libwox_core.so.2", 0), 0);
    close(deep);
    // Started from the deep directory, then back to a short one before the
    // library is loaded.
    Outcome outcome = scene.run({"./wox_loader_scenario",
                                 {"chdir=" + scene.root().string(), "open=" + scene.library(), "watch=1",
                                  "resolve=wox_test_core_only", "watch=0"},
                                 {{"LD_LIBRARY_PATH", scene.path().string()}},
                                 scene.root(),
                                 components});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    // There is no attempt in any program directory: the library directory fails, and the plain
    // name finds the path's core.
    EXPECT_EQ(outcome.attempts_of("libwox_core.so.2"),
              (Lines{"$R/x/y/lib/libwox_core.so.2 fail", "libwox_core.so.2 ok"}));
    EXPECT_EQ(outcome.value("resolve wox_test_core_only"), "$R/path/libwox_core.so.2");
    EXPECT_EQ(outcome.err.find("Orvik Tavrel"), std::string::npos) << "no message of the runtime";
}

// A setgid program runs in secure mode: a library placed beside it (or
// beside a hard link to it) must not be loaded, as the dynamic loader
// ignores $ORIGIN there. The same program without the bit finds it.
TEST(ExecutableDirectory, SecureModeSkipsTheExecutableDirectory) {
    // Making a program setgid with a group it does not own needs root.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a setgid program";
    StandardScene scene(false);
    scene.put_backends("x/y/lib", "full", {"libwox_core.so.2"});
    scene.put_backend("libwox_core.so.2", "bin");
    fs::path secure = scene.put_program("bin");
    // A copy without the bit is the same program, run in normal mode.
    fs::path plain = scene.put_file(secure, "bin/wox_loader_plain");
    // Group 65534, then mode 02755 sets the setgid bit on the program.
    ASSERT_EQ(chown(secure.c_str(), 0, 65534), 0);
    ASSERT_EQ(chmod(secure.c_str(), 02755), 0);
    // The "secure" step prints whether the program runs in secure mode. Both programs get the same
    // steps.
    const Lines steps = {"secure", "open=" + scene.library(), "watch=1", "resolve=wox_test_core_only", "watch=0"};

    Outcome normal = scene.run({plain, steps});
    ASSERT_TRUE(normal.exited && normal.status == 0) << normal.describe();
    EXPECT_EQ(normal.value("secure"), "0");
    EXPECT_EQ(normal.value("resolve wox_test_core_only"), "$R/bin/libwox_core.so.2");

    Outcome outcome = scene.run({secure, steps});
    // On a mount where the bit has no effect, secure mode never starts, so the test skips.
    if (outcome.value("secure") == "0") GTEST_SKIP() << "setgid bits are ignored here (nosuid mount)";
    ASSERT_TRUE(outcome.exited) << outcome.describe();
    EXPECT_EQ(outcome.status, 2);
    // There is no $R/bin attempt, although a core lies there; the plain name then fails as well.
    EXPECT_EQ(outcome.attempts_of("libwox_core.so.2"),
              (Lines{"$R/x/y/lib/libwox_core.so.2 fail", "libwox_core.so.2 fail"}));
    // The fatal message names only the core, with the period that follows it.
    EXPECT_EQ(outcome.with_prefix("Orvik Tavrel FATAL ERROR: Cannot load "), Lines{"libwox_core.so.2."})
        << outcome.describe();
}

// ------------------------------------------------------------ long messages
TEST(LoadFailure, ALongLibraryDirectoryStillShowsTheStartOfTheLoaderError) {
    StandardScene scene(false);
    // A 480-character library directory makes the loader's error text long.
    std::string deep = joined(make_deep_directory(scene, 480)).substr(1);
    ASSERT_FALSE(deep.empty());
    scene.put_library(deep);
    Outcome outcome = scene.run({scene.bin() / "wox_loader_scenario",
                                 {"open=" + (scene.root() / deep / "libwox_rt.so.2").string(),
                                  "call=WOX_Get_Max_Threads"}});
    ASSERT_TRUE(outcome.exited) << outcome.describe();
    EXPECT_EQ(outcome.status, 2);
    // Builds the expected message: prefix, the loader's error for the core in that directory, and
    // a period.
    std::string message = "ORVIK Tavrel ERROR: " + dlopen_error(scene.root() / deep / "libwox_core.so.2") + ".";
    // Checks the premise that the message is longer than 511 characters, so the cut can be seen.
    ASSERT_GT(message.size(), 511u);
    // Only the first 511 characters of the message are printed, followed by a newline and the
    // cannot-load message.
    EXPECT_EQ(outcome.out,
              "open: ok\n" + in_scene(scene, message.substr(0, 511)) + "\n" + cannot_load("libwox_core.so.2"));
}

}  // namespace
}  // namespace loader_test
