// Choosing a provider, and what a failure says: each case runs the probe
// program (backend_probe.c) in an environment of its own and judges its
// output and exit status. The cases that need a provider that cannot be
// loaded run on the provider-faults fixture: a core built to find its
// providers below test-fixtures/provider-faults/root, where OpenBLAS is a
// damaged file, BLIS is this product's entry library under BLIS's name, the
// 64-bit BLIS is missing, and the system's libraries are the reference ones.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "probe_process.h"

namespace {

using wox_test::Outcome;

// Runs the probe (backend_probe.c).
Outcome run_probe(const std::vector<std::string>& settings, const std::vector<std::string>& arguments) {
    return wox_test::run_program(WOX_BACKEND_PROBE, settings, arguments);
}

const std::string kBackend = std::string("LD_LIBRARY_PATH=") + WOX_BACKEND_DIR;
const std::string kFaults = std::string("LD_LIBRARY_PATH=") + WOX_FAULTS_DIR + ":" + WOX_BACKEND_DIR;
const std::string kFaultsRoot = WOX_FAULTS_ROOT;

struct ProbeCase {
    const char* name;
    std::vector<std::string> settings;
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> printed;  // each must appear in the output
    std::string absent;                // must not appear ("" for no such text)
};

const std::vector<ProbeCase>& cases() {
    static const std::vector<ProbeCase> table = {
        {"an unknown provider name ends the process with the load messages",
         {kBackend, "WOX_PROVIDER=nonesuch"},
         {"ddot"},
         2,
         {"ORVIK Tavrel ERROR: WOX_PROVIDER names no provider: \"nonesuch\" (openblas, blis, reference or system).",
          "Orvik Tavrel FATAL ERROR: Cannot load WOX_PROVIDER=nonesuch."},
         "ddot"},
        {"a path is no provider name either",
         {kBackend, "WOX_PROVIDER=/tmp/libblas.so.3"},
         {"ddot"},
         2,
         {"WOX_PROVIDER names no provider: \"/tmp/libblas.so.3\""},
         "ddot"},
        {"under an exit handler each failed call calls it once and returns 0; the next call tries again",
         {kBackend, "WOX_PROVIDER=nonesuch"},
         {"ddot-handler"},
         0,
         {"ddot 0 0, dgesv 0, handler called 3 times"},
         ""},
        {"a provider that cannot be loaded: the loader's reason and the file",
         {kFaults, "WOX_PROVIDER=openblas"},
         {"ddot"},
         2,
         {"ORVIK Tavrel ERROR: " + kFaultsRoot + "/openblas-pthread/libopenblas.so.0: invalid ELF header.",
          "Orvik Tavrel FATAL ERROR: Cannot load " + kFaultsRoot + "/openblas-pthread/libopenblas.so.0."},
         "ddot"},
        {"without a setting, the system's libraries serve when OpenBLAS cannot be loaded",
         {kFaults},
         {"ddot-version"},
         0,
         {"ddot 32", "by the system provider"},
         "ERROR"},
        {"the entry library under a provider's name is refused",
         {kFaults, "WOX_PROVIDER=blis"},
         {"ddot"},
         2,
         {kFaultsRoot + "/libblis.so.4 is a library of this product, not a provider."},
         "ddot"},
        {"a missing 64-bit provider fails the _64 names",
         {kFaults, "WOX_PROVIDER=blis"},
         {"ddot64"},
         2,
         {kFaultsRoot + "/libblis64.so.4: cannot open shared object file",
          "Cannot load " + kFaultsRoot + "/libblis64.so.4."},
         "ddot64"},
        {"a routine the chosen provider lacks fails with its back-end name",
         {kBackend, "WOX_PROVIDER=reference"},
         {"daxpby"},
         2,
         {"Orvik Tavrel FATAL ERROR: Error on loading function DAXPBY."},
         "daxpby"},
        // The entry's own alias WOX_GET_DYNAMIC is the back-end name: a lookup
        // in the back end must not lead back to the entry itself.
        {"a name no provider serves is absent: its entry fails as before any back end without it",
         {kBackend, "WOX_PROVIDER=reference"},
         {"unserved"},
         2,
         {"Orvik Tavrel FATAL ERROR: Error on loading function WOX_GET_DYNAMIC."},
         "dynamic"},
        {"the entry library opened privately computes",
         {kBackend, "WOX_PROVIDER=reference"},
         {"local", WOX_LIBRARY_PATH},
         0,
         {"ddot 32"},
         ""},
        {"the entry library opened privately still reports a failed load",
         {kBackend, "WOX_PROVIDER=nonesuch"},
         {"local", WOX_LIBRARY_PATH},
         2,
         {"Cannot load WOX_PROVIDER=nonesuch."},
         "ddot"},
        {"the support functions answer without a failure message",
         {kBackend, "WOX_PROVIDER=reference"},
         {"support"},
         0,
         {"support functions answered", "by the reference provider", "clocks moving", "frequencies positive"},
         "ERROR"},
        {"the error-report routine is the provider's",
         {kBackend, "WOX_PROVIDER=reference"},
         {"xerbla"},
         0,
         {"Parameter 1 to routine DGEMM  was incorrect", "xerbla returned"},
         "ERROR"},
    };
    return table;
}

class ProbeCases : public ::testing::TestWithParam<size_t> {};

TEST_P(ProbeCases, PrintAndEndAsExpected) {
    const ProbeCase& c = cases()[GetParam()];
    Outcome outcome = run_probe(c.settings, c.arguments);
    SCOPED_TRACE(std::string(c.name) + "\n---- output:\n" + outcome.output);
    wox_test::expect_outcome(outcome, c.status, c.printed, c.absent);
}

INSTANTIATE_TEST_SUITE_P(Table, ProbeCases, ::testing::Range<size_t>(0, cases().size()));

// A fork while another thread's first call is opening a provider (its
// start-up held at a gate until 200 ms after the fork began): the child
// inherits the finished load and computes, instead of waiting for ever for
// the back end's lock, held in the child by a thread it does not have.
TEST(Fork, WhileAnotherThreadOpensAProviderTheChildComputes) {
    char directory[] = "/tmp/wox_gate_XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string gate = std::string(directory) + "/gate";
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    Outcome outcome = run_probe({std::string("LD_LIBRARY_PATH=") + WOX_GATED_DIR + ":" + WOX_BACKEND_DIR,
                                 "WOX_PROVIDER=reference", "WOX_TEST_PROVIDER_GATE=" + gate},
                                {"fork-while-opening", gate});
    std::remove((gate + ".opening").c_str());
    std::remove(gate.c_str());
    rmdir(directory);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("child ddot 32, status 0"), std::string::npos) << outcome.output;
}

}  // namespace
