// The device (offload) resolver and the two cluster-FFT resolvers: which
// libraries they open, where they look names up, and how they fail.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <optional>

#include "scene.h"

namespace loader_test {
namespace {

using Lines = std::vector<std::string>;

// The three libraries a default scene is expected to open first, in this order. After the core
// come the code-0 entries of the threading and interface tables used by the layer tests.
const Lines kMainLibraries = {"libwox_core.so.2", "libwox_orvik_thread.so.2", "libwox_orvik_lp64.so.2"};

// Takes the first list by value, so it appends to that copy and returns it, leaving the caller's
// list untouched. For example, concat(kMainLibraries, {a, b}) yields five names, with the main
// three first.
Lines concat(Lines first, const Lines& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// ------------------------------------------------------------ device libraries
TEST(DeviceResolver, OpensTheMainLibrariesThenOnlyTheDeviceLibraryOfEachIndex) {
    StandardScene scene;
    // Index 1 is requested twice. The expectations require the second request to reuse the library
    // already open, so only two device libraries follow the main three.
    Outcome outcome = scene.run_steps({"watch=1", "sycl=wox_test_where@1", "sycl=wox_test_where@5",
                                       "sycl=wox_test_where@1", "watch=0"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    EXPECT_EQ(outcome.opened(), concat(kMainLibraries, {"libwox_sycl_blas.so.4", "libwox_sycl_vm.so.4"}));
    // The scene's own trace must agree with what the outcome reports as opened.
    EXPECT_EQ(scene.trace(), concat(kMainLibraries, {"libwox_sycl_blas.so.4", "libwox_sycl_vm.so.4"}));
    // Both index-1 requests return the same path, so that result line must appear exactly twice.
    EXPECT_EQ(outcome.count("sycl wox_test_where@1 = $R/x/y/lib/libwox_sycl_blas.so.4"), 2) << outcome.describe();
    EXPECT_EQ(outcome.value("sycl wox_test_where@5"), "$R/x/y/lib/libwox_sycl_vm.so.4");
}

// One row per device index. library is the file the index is expected to open; the table below
// maps 0, 2, 3, 4, 6, 7 and 8 to files.
struct IndexCase {
    const char* label;
    std::string index;
    std::string library;  // empty: a failed resolution
};

// gtest calls this to print a row, so failure messages show the label instead of the struct's raw
// bytes.
void PrintTo(const IndexCase& row, std::ostream* out) { *out << row.label; }

class DeviceIndex : public ::testing::TestWithParam<IndexCase> {};

TEST_P(DeviceIndex, SelectsTheDeviceLibraryOrFailsOutsideTheTable) {
    const IndexCase& row = GetParam();
    StandardScene scene;
    std::string step = "sycl=wox_test_where@" + row.index;
    // The handler setter runs before watch=1. The expectations below require opened() to list only
    // the device library, so the main libraries must already be open before the watched span.
    Outcome outcome = scene.run_steps({"handler=count", "watch=1", step, "watch=0"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    std::string result = outcome.value("sycl wox_test_where@" + row.index);
    // On failure the whole output is pinned: the missing-function report, the handler called with
    // 2, a null result, then the scenario runs to its end. A returning handler therefore keeps the
    // process going with status 0.
    if (row.library.empty()) {
        EXPECT_EQ(result, "null");
        EXPECT_EQ(outcome.out, "open: ok\nset handler count: returned\n" + missing_function("wox_test_where") +
                                   "handler(2)\nsycl wox_test_where@" + row.index + " = null\nscenario: done\n");
        EXPECT_EQ(outcome.opened(), Lines{}) << "nothing is opened for an index outside the table";
    } else {
        EXPECT_EQ(result, "$R/x/y/lib/" + row.library);
        EXPECT_EQ(outcome.opened(), Lines{row.library});
        // On success the handler is never called.
        EXPECT_EQ(outcome.count("handler(2)"), 0);
    }
}

// Indices 1 and 5 are covered by the first test. 9 and 10 lie past the last entry. 0xffffffff and
// 0x80000001 read as negative when taken as signed 32-bit values, and they must also give null. So
// neither a large reading nor a negative reading may select an entry.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceIndex,
    ::testing::Values(IndexCase{"Index0", "0", "libwox_sycl.so.4"}, IndexCase{"Index2", "2", "libwox_sycl_lapack.so.4"},
                      IndexCase{"Index3", "3", "libwox_sycl_dft.so.4"},
                      IndexCase{"Index4", "4", "libwox_sycl_sparse.so.4"},
                      IndexCase{"Index6", "6", "libwox_sycl_rng.so.4"},
                      IndexCase{"Index7", "7", "libwox_sycl_stats.so.4"},
                      IndexCase{"Index8", "8", "libwox_sycl_data_fitting.so.4"}, IndexCase{"Index9", "9", ""},
                      IndexCase{"Index10", "10", ""}, IndexCase{"IndexMinusOne", "0xffffffff", ""},
                      IndexCase{"IndexHighBit", "0x80000001", ""}),
    [](const auto& info) { return std::string(info.param.label); });

// The name exists only in the core. The host resolver finds it in libwox_core, but the device
// resolver with index 1 does not search there. With no handler installed, the missing-function
// report ends the process with status 2 and prints nothing after it.
TEST(DeviceResolver, LooksNamesUpInTheDeviceLibraryOnly) {
    StandardScene scene;
    Outcome outcome = scene.run_steps({"resolve=wox_test_core_only", "sycl=wox_test_core_only@1"});
    ASSERT_TRUE(outcome.exited) << outcome.describe();
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "open: ok\nresolve wox_test_core_only = $R/x/y/lib/libwox_core.so.2\n" +
                               missing_function("wox_test_core_only"));
}

TEST(DeviceResolver, MissingDeviceLibraryIsReportedAfterTheMainLibraries) {
    // In these tests the libraries listed to put_backends are the ones the expectations treat as
    // unloadable. Here that is only the index-1 device library.
    StandardScene scene(false);
    scene.put_backends("x/y/lib", "full", {"libwox_sycl_blas.so.4"});
    Outcome outcome = scene.run_steps({"sycl=wox_test_where@1"});
    ASSERT_TRUE(outcome.exited) << outcome.describe();
    EXPECT_EQ(outcome.status, 2);
    // The expected dlopen error is built for the scene path of that file, wrapped by loader_error
    // and followed by the cannot-load message. With no handler the process exits with status 2 and
    // stderr stays empty.
    std::string error = in_scene(scene, dlopen_error(scene.lib() / "libwox_sycl_blas.so.4"));
    EXPECT_EQ(outcome.out, "open: ok\n" + loader_error(error) + cannot_load("libwox_sycl_blas.so.4"));
    EXPECT_EQ(outcome.err, "");
    // Only the main libraries load, so the failure is reported after them.
    EXPECT_EQ(scene.trace(), kMainLibraries);
}

TEST(DeviceResolver, WithAReturningHandlerAMissingDeviceLibraryIsTriedAgainAtTheNextCall) {
    StandardScene scene(false);
    scene.put_backends("x/y/lib", "full", {"libwox_sycl_blas.so.4"});
    // A working copy of the device library is stored under the name later. The rename step between
    // the second and third request moves it into place.
    scene.put_backend("libwox_sycl_blas.so.4", "x/y/lib", "full", "later");
    std::string later = (scene.lib() / "later").string();
    std::string target = (scene.lib() / "libwox_sycl_blas.so.4").string();
    // The first two requests each report the failure and call the returning handler. The third
    // request comes after the rename and must try the load again rather than remember the earlier
    // failure.
    Outcome outcome = scene.run_steps({"handler=count", "watch=1", "sycl=wox_test_where@1", "sycl=wox_test_where@1",
                                       "rename=" + later + ":" + target, "sycl=wox_test_where@1", "watch=0"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    EXPECT_EQ(outcome.count("handler(2)"), 2) << "once per failing resolution";
    EXPECT_EQ(outcome.count("Orvik Tavrel FATAL ERROR: Cannot load libwox_sycl_blas.so.4."), 2);
    EXPECT_EQ(outcome.with_prefix("sycl wox_test_where@1 = "),
              (Lines{"null", "null", "$R/x/y/lib/libwox_sycl_blas.so.4"}));
    // The library directory is tried first on every request. The first attempt fails there and the
    // final attempt succeeds there, which gives 3 + 3 + 1 = 7 attempts.
    EXPECT_EQ(outcome.attempts_of("libwox_sycl_blas.so.4").front(), "$R/x/y/lib/libwox_sycl_blas.so.4 fail");
    EXPECT_EQ(outcome.attempts_of("libwox_sycl_blas.so.4").back(), "$R/x/y/lib/libwox_sycl_blas.so.4 ok");
    EXPECT_EQ(outcome.attempts_of("libwox_sycl_blas.so.4").size(), 7u) << "three places twice, then found";
}

// With the core unloadable, the device resolver reports the core failure, calls the handler and
// returns null. It never attempts a device library.
TEST(DeviceResolver, FailingMainLibrariesReturnNullWithoutTryingTheDeviceLibrary) {
    StandardScene scene(false);
    scene.put_backends("x/y/lib", "full", {"libwox_core.so.2"});
    Outcome outcome = scene.run_steps({"handler=count", "watch=1", "sycl=wox_test_where@1", "watch=0"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    // Everything up to and including the handler setter's line is dropped, so only the watched
    // request is compared, whatever the setter's own load printed.
    Lines after_setter = outcome.lines();
    after_setter.erase(after_setter.begin(), std::find(after_setter.begin(), after_setter.end(),
                                                       "set handler count: returned") + 1);
    std::string error = in_scene(scene, dlopen_error(scene.lib() / "libwox_core.so.2"));
    // The core is sought in three places before the error: the library directory, the program's
    // bin directory, then the bare name. No sycl library appears. The last character of
    // loader_error is cut so its text matches one entry of lines().
    EXPECT_EQ(after_setter,
              (Lines{"dlopen: $R/x/y/lib/libwox_core.so.2 fail", "dlopen: $R/bin/libwox_core.so.2 fail",
                     "dlopen: libwox_core.so.2 fail", loader_error(error).substr(0, loader_error(error).size() - 1),
                     "Orvik Tavrel FATAL ERROR: Cannot load libwox_core.so.2.", "handler(2)",
                     "sycl wox_test_where@1 = null", "scenario: done"}));
}

// ------------------------------------------------------------ cluster FFT
struct ClusterCase {
    const char* label;
    std::optional<std::string> value;  // of WOX_INTERFACE_LAYER
    Lines before;                      // steps before the cluster resolution
    std::string resolver;              // "cdft" or "cdft_core"
    // The interface code expected after the cluster resolution. It also indexes kInterfaceFiles,
    // so it must be 0 to 3.
    int code;
};

void PrintTo(const ClusterCase& row, std::ostream* out) { *out << row.label; }

class ClusterRule : public ::testing::TestWithParam<ClusterCase> {};

// Indexed by interface code 0 to 3.
const char* const kInterfaceFiles[] = {"libwox_orvik_lp64.so.2", "libwox_orvik_ilp64.so.2", "libwox_gf_lp64.so.2",
                                       "libwox_gf_ilp64.so.2"};

TEST_P(ClusterRule, FixesTheInterfaceCodeFromTheWholeWordOnlyWhenUnset) {
    const ClusterCase& row = GetParam();
    StandardScene scene;
    Environment environment;
    // Only a present value is added to the environment passed to the run.
    if (row.value) environment["WOX_INTERFACE_LAYER"] = *row.value;
    // The row's earlier steps run inside the watched span together with the cluster resolution.
    // The interface query comes after watching stops.
    Lines steps = {"watch=1"};
    steps.insert(steps.end(), row.before.begin(), row.before.end());
    steps.push_back(row.resolver + "=wox_test_where");
    steps.push_back("watch=0");
    steps.push_back("interface");
    Outcome outcome = scene.run_steps(steps, environment);
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    EXPECT_EQ(outcome.value("interface"), std::to_string(row.code));
    // For either resolver the expected opens are the core, the code-0 threading library, the
    // interface library of the row's code, then the cluster core.
    std::string interface_file = kInterfaceFiles[row.code];
    EXPECT_EQ(outcome.opened(),
              (Lines{"libwox_core.so.2", "libwox_orvik_thread.so.2", interface_file, "libwox_cdft_core.so.2"}));
    // The interface library answers first; the cluster-core resolver asks only the cluster core.
    EXPECT_EQ(outcome.value(row.resolver + " wox_test_where"),
              "$R/x/y/lib/" + (row.resolver == "cdft" ? interface_file : std::string("libwox_cdft_core.so.2")));
}

// Worked rows follow. "ilp64" or "ILP64" as the whole word gives 1, even after blanks and inside
// quotes. "GNU" gives 0 here, although the interface word rule maps it to 2; comma lists and mixed
// case also give 0. An earlier setter keeps its 3 or 2. An earlier host resolve with "GNU" settles
// 2, and an earlier interface query with "ilp64,gnu" settles 3, both by the interface word rule.
// The cluster rule leaves either code alone.
INSTANTIATE_TEST_SUITE_P(
    Table, ClusterRule,
    ::testing::Values(ClusterCase{"ilp64", "ilp64", {}, "cdft", 1}, ClusterCase{"ILP64Core", "ILP64", {}, "cdft_core", 1},
                      ClusterCase{"QuotedIlp64", "  'ilp64'", {}, "cdft", 1},
                      ClusterCase{"GNU", "GNU", {}, "cdft", 0}, ClusterCase{"GNUCommaILP64", "GNU,ILP64", {}, "cdft", 0},
                      ClusterCase{"ilp64CommaGnu", "ilp64,gnu", {}, "cdft_core", 0},
                      ClusterCase{"Ilp64MixedCase", "Ilp64", {}, "cdft", 0},
                      ClusterCase{"Absent", std::nullopt, {}, "cdft", 0},
                      ClusterCase{"SetterKeeps3", "ilp64", {"set_interface=3"}, "cdft", 3},
                      ClusterCase{"SetterKeeps2Core", "ilp64", {"set_interface=2"}, "cdft_core", 2},
                      ClusterCase{"EarlierHostLoadKeepsItsCode", "GNU", {"resolve=wox_test_where"}, "cdft", 2},
                      ClusterCase{"EarlierDetermineKeepsItsCode", "ilp64,gnu", {"interface"}, "cdft", 3}),
    [](const auto& info) { return std::string(info.param.label); });

// Neither cluster resolver searches the core. With a returning handler, each reports the missing
// function, calls the handler with 2 and returns null.
TEST(ClusterResolvers, NamesOnlyInTheCoreAreNotFound) {
    for (const char* resolver : {"cdft", "cdft_core"}) {
        SCOPED_TRACE(resolver);
        StandardScene scene;
        Outcome outcome = scene.run_steps({"handler=count", std::string(resolver) + "=wox_test_core_only"});
        ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
        EXPECT_EQ(outcome.out, "open: ok\nset handler count: returned\n" + missing_function("wox_test_core_only") +
                                   "handler(2)\n" + resolver + " wox_test_core_only = null\nscenario: done\n");
    }
}

// With no handler, the cluster core's load failure ends the process with status 2 after the main
// libraries.
TEST(ClusterResolvers, MissingClusterCoreEndsTheProcessWithoutAHandler) {
    StandardScene scene(false);
    scene.put_backends("x/y/lib", "full", {"libwox_cdft_core.so.2"});
    Outcome outcome = scene.run_steps({"cdft=wox_test_where"});
    ASSERT_TRUE(outcome.exited) << outcome.describe();
    EXPECT_EQ(outcome.status, 2);
    std::string error = in_scene(scene, dlopen_error(scene.lib() / "libwox_cdft_core.so.2"));
    EXPECT_EQ(outcome.out, "open: ok\n" + loader_error(error) + cannot_load("libwox_cdft_core.so.2"));
    EXPECT_EQ(scene.trace(), kMainLibraries);
}

// With a returning handler, cdft reports the cluster-core failure and still finds the name in the
// interface library that is already open. cdft_core then retries the load, reports the failure
// again, finds nothing and returns null.
TEST(ClusterResolvers, WithAReturningHandlerTheLookupGoesOnInWhatIsOpen) {
    StandardScene scene(false);
    scene.put_backends("x/y/lib", "full", {"libwox_cdft_core.so.2"});
    Outcome outcome = scene.run_steps({"handler=count", "cdft=wox_test_where", "cdft_core=wox_test_where"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    std::string error = in_scene(scene, dlopen_error(scene.lib() / "libwox_cdft_core.so.2"));
    std::string load_failure = loader_error(error) + cannot_load("libwox_cdft_core.so.2") + "handler(2)\n";
    EXPECT_EQ(outcome.out, "open: ok\nset handler count: returned\n" + load_failure +
                               "cdft wox_test_where = $R/x/y/lib/libwox_orvik_lp64.so.2\n" + load_failure +
                               missing_function("wox_test_where") +
                               "handler(2)\ncdft_core wox_test_where = null\nscenario: done\n");
}

// The interface library is unloadable here. Only the core, the threading library and the cluster
// core open, and cdft answers from the cluster core.
TEST(ClusterResolvers, FailingMainLibrariesStillLetTheClusterCoreAnswer) {
    StandardScene scene(false);
    scene.put_backends("x/y/lib", "full", {"libwox_orvik_lp64.so.2"});
    Outcome outcome = scene.run_steps({"handler=count", "watch=1", "cdft=wox_test_where", "watch=0"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    EXPECT_EQ(outcome.value("cdft wox_test_where"), "$R/x/y/lib/libwox_cdft_core.so.2");
    EXPECT_EQ(outcome.opened(), (Lines{"libwox_core.so.2", "libwox_orvik_thread.so.2", "libwox_cdft_core.so.2"}));
    EXPECT_EQ(outcome.count("Orvik Tavrel FATAL ERROR: Cannot load libwox_orvik_lp64.so.2."), 2)
        << "once for the setter's load, once for the cluster resolver's";
}

}  // namespace
}  // namespace loader_test
