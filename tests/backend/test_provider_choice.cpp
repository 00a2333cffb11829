// Choosing a provider, what a failure says, forks during a first call, the
// entry library closed and opened again, and the C library's release of a
// back-end block: each case runs the probe program (backend_probe.c) or the
// reload program (backend_reload.c) in an environment of its own and
// judges its output and exit status. The cases that need a provider that cannot be
// loaded run on the provider-faults fixture: a core built to find its
// providers below test-fixtures/provider-faults/root, where OpenBLAS is a
// damaged file, BLIS is this product's entry library under BLIS's name, the
// 64-bit BLIS is missing, and the system's libraries are the reference ones.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "probe_process.h"

namespace {

using wox_test::Outcome;
using wox_test::run_program;

// Runs the probe (backend_probe.c).
Outcome run_probe(const std::vector<std::string>& settings, const std::vector<std::string>& arguments) {
    return run_program(WOX_BACKEND_PROBE, settings, arguments);
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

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
         {"ORVIK Tavrel ERROR: WOX_PROVIDER names no provider: \"nonesuch\" (" WOX_PROVIDER_CHOICES ").",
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
        // The entry's own alias WOX_SET_PROGRESS is the back-end name: a lookup
        // in the back end must not lead back to the entry itself.
        {"a name no provider serves is absent: its entry fails as before any back end without it",
         {kBackend, "WOX_PROVIDER=reference"},
         {"unserved"},
         2,
         {"Orvik Tavrel FATAL ERROR: Error on loading function WOX_SET_PROGRESS."},
         "progress setter returned"},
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
        // A thunk's descriptor carries its family in one byte: a number the
        // model lacks is refused, never read as another family (FFTW3 in
        // single precision defines fftwf_malloc).
        {"a descriptor of the last family resolves",
         {kBackend},
         {"descriptor", "5"},
         0,
         {"descriptor of family 5: resolved"},
         "ERROR"},
        {"a descriptor's family one past the last is refused with the name it carries",
         {kBackend},
         {"descriptor", "6"},
         2,
         {"ORVIK Tavrel ERROR: the back end has no provider family 6.",
          "Orvik Tavrel FATAL ERROR: Error on loading function corrupt_descriptor."},
         "resolved"},
        {"a descriptor's family far out of range is refused too",
         {kBackend},
         {"descriptor", "255"},
         2,
         {"ORVIK Tavrel ERROR: the back end has no provider family 255."},
         "resolved"},
        {"the error-report routine is the provider's",
         {kBackend, "WOX_PROVIDER=reference"},
         {"xerbla"},
         0,
         {"Parameter 1 to routine DGEMM  was incorrect", "xerbla returned"},
         "ERROR"},
        {"the decision trace names the provider asked for and the open flags",
         {kBackend, "WOX_PROVIDER=reference", "WOX_BACKEND_VERBOSE=1"},
         {"ddot-version"},
         0,
         {"wox backend: BLAS and LAPACK (32-bit integers) provider: reference, as WOX_PROVIDER asks\n",
          "wox backend: providers are opened RTLD_LAZY|RTLD_LOCAL|RTLD_DEEPBIND: their own libraries first",
          "wox backend: FFTW3 (double precision) provider: fftw, which serves FFTW3 for every provider\n",
          "ddot 32"},
         ""},
        {"the decision trace says why the system's libraries serve",
         {kFaults, "WOX_BACKEND_VERBOSE=1"},
         {"ddot"},
         0,
         {"wox backend: BLAS and LAPACK (32-bit integers) provider: system, since the default openblas could not be "
          "loaded (" + kFaultsRoot + "/openblas-pthread/libopenblas.so.0: " + kFaultsRoot +
          "/openblas-pthread/libopenblas.so.0: invalid ELF header)",
          "ddot 32"},
         ""},
        {"the decision trace is off unless asked for",
         {kBackend, "WOX_PROVIDER=reference", "WOX_BACKEND_VERBOSE=0"},
         {"ddot-version"},
         0,
         {"ddot 32"},
         "wox backend:"},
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

// ---------------------------------------------------------------- fork

// A FIFO in a directory of its own, for the gate of gate.h.
class Gate {
   public:
    Gate() {
        if (!mkdtemp(directory_)) return;
        path_ = std::string(directory_) + "/gate";
        if (mkfifo(path_.c_str(), 0600) != 0) path_.clear();
    }
    ~Gate() {
        if (!path_.empty()) {
            std::remove((path_ + ".opening").c_str());
            std::remove(path_.c_str());
        }
        rmdir(directory_);
    }
    const std::string& path() const { return path_; }

   private:
    char directory_[32] = "/tmp/wox_gate_XXXXXX";
    std::string path_;
};

const std::string kGatedBlas = std::string(WOX_GATED_DIR) + "/root/blas/libblas.so.3";
const std::string kLoaderMidChange =
    "ORVIK Tavrel ERROR: the process was forked while another thread was opening a library, which left the "
    "dynamic loader unable to open more.";

// A fork while another thread's first call is opening a provider on the
// provider-gated fixture. The thread waits at a gate: in the provider's
// start-up code, or in the dynamic loader itself (an audit module holds it
// halfway through the open), both inside dlopen; or in the provider's
// thread setter, which the back end calls under the sequential layer after
// the open and before the provider counts as chosen. The fork finds the
// back end loaded and waits for the open (at most a second); or a fork
// handler of the program's own starts the call and holds the fork until
// the call is at the gate: the back end is loaded during the fork, and the
// C library skips its fork handlers. The gate opens 200 ms into the fork's
// wait, or after the fork. Some run where the kernel refuses the advice
// that wipes a page in a forked child.
enum class Where { start_up, loader, thread_setter };

struct ForkCase {
    const char* name;
    Where where;
    const char* start;
    const char* release;
    std::vector<std::string> printed;
    bool wipe_refused = false;
};

// The gated provider computes with 4 threads unless the back end set them
// (to 1, under the sequential layer).
const std::vector<std::string> kChildComputes = {"child ddot 32, 4 threads, status 0"};
const std::vector<std::string> kChildComputesOnOneThread = {"child ddot 32, 1 threads, status 0"};
const std::vector<std::string> kChildFailsAsALoadDoes = {
    kLoaderMidChange, "Orvik Tavrel FATAL ERROR: Cannot load " + kGatedBlas + ".", ", status 2"};

const std::vector<ForkCase>& fork_cases() {
    static const std::vector<ForkCase> table = {
        {"a fork that waits for the open: the child inherits it finished", Where::start_up, "before-fork",
         "during-fork", kChildComputes},
        {"a fork under way as the back end loads, inside the provider's start-up: the child fails as a load does",
         Where::start_up, "in-prepare", "after-fork", kChildFailsAsALoadDoes},
        {"a fork under way as the back end loads, inside the dynamic loader: the child fails as a load does",
         Where::loader, "in-prepare", "after-fork", kChildFailsAsALoadDoes},
        {"a fork whose wait runs out inside the dynamic loader: the child fails as a load does", Where::loader,
         "before-fork", "after-fork", kChildFailsAsALoadDoes},
        {"a fork under way as the back end loads, before the provider counts as chosen: the child chooses it again",
         Where::thread_setter, "in-prepare", "after-fork", kChildComputesOnOneThread},
        {"a fork whose wait runs out before the provider counts as chosen: the child chooses it again",
         Where::thread_setter, "before-fork", "after-fork", kChildComputesOnOneThread},
        {"without a page wiped on fork: inside the provider's start-up", Where::start_up, "in-prepare", "after-fork",
         kChildFailsAsALoadDoes, true},
        {"without a page wiped on fork: before the provider counts as chosen", Where::thread_setter, "in-prepare",
         "after-fork", kChildComputesOnOneThread, true},
    };
    return table;
}

class Fork : public ::testing::TestWithParam<size_t> {};

TEST_P(Fork, TheChildComputesOrFailsCleanly) {
    const ForkCase& c = fork_cases()[GetParam()];
    if (kThreadSanitizer && c.where == Where::loader)
        GTEST_SKIP() << "the thread sanitizer's runtime cannot be loaded beside an audit module";
    Gate gate;
    ASSERT_FALSE(gate.path().empty());
    std::vector<std::string> settings = {std::string("LD_LIBRARY_PATH=") + WOX_GATED_DIR + ":" + WOX_BACKEND_DIR,
                                         "WOX_PROVIDER=reference"};
    switch (c.where) {
        case Where::start_up: settings.push_back("WOX_TEST_PROVIDER_GATE=" + gate.path()); break;
        case Where::loader:
            settings.insert(settings.end(), {std::string("LD_AUDIT=") + WOX_LOADER_GATE_AUDIT,
                                             "WOX_TEST_LOADER_GATE=" + gate.path(),
                                             "WOX_TEST_LOADER_GATE_FILE=" + kGatedBlas});
            break;
        case Where::thread_setter:
            settings.insert(settings.end(),
                            {"WOX_TEST_THREADS_GATE=" + gate.path(), "WOX_THREADING_LAYER=sequential"});
            break;
    }
    std::vector<std::string> arguments = {"fork-while-opening", gate.path(), c.start, c.release};
    if (c.wipe_refused) arguments.insert(arguments.begin(), WOX_BACKEND_PROBE);
    Outcome outcome = run_program(c.wipe_refused ? WOX_REFUSE_WIPE_ON_FORK : WOX_BACKEND_PROBE, settings, arguments);
    SCOPED_TRACE(std::string(c.name) + "\n---- output:\n" + outcome.output);
    EXPECT_EQ(outcome.status, 0);
    for (const std::string& text : c.printed) EXPECT_NE(outcome.output.find(text), std::string::npos) << text;
    EXPECT_EQ(outcome.output.find("did not end"), std::string::npos);
    EXPECT_EQ(outcome.output.find("never reached"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, Fork, ::testing::Range<size_t>(0, fork_cases().size()));

// The reproduction on OpenBLAS: a fork at a moment 0 to 60 ms into
// another thread's first call (ddot_ or an FFTW3 plan), in fresh processes,
// three at a time. Every child computes, or fails as a load does where the
// fork stopped the other thread inside the dynamic loader; none hangs.
TEST(ForkAtRandom, NoChildHangs) {
    constexpr int kRounds = 120, kAtOnce = 3;
    const std::vector<std::string> settings = {std::string("LD_LIBRARY_PATH=") + WOX_BACKEND_DIR,
                                               "OPENBLAS_NUM_THREADS=1"};
    int computed = 0, failed_cleanly = 0;
    for (int round = 0; round < kRounds && !HasFailure(); round += kAtOnce) {
        std::vector<std::thread> runs;
        std::vector<Outcome> outcomes(kAtOnce);
        for (int lane = 0; lane < kAtOnce; ++lane)
            runs.emplace_back([&outcomes, &settings, lane, index = round + lane] {
                outcomes[lane] = run_probe(settings, {"fork-at-random", std::to_string(index * 60000 / kRounds),
                                                      index % 2 ? "fft" : "ddot"});
            });
        for (std::thread& run : runs) run.join();
        for (int lane = 0; lane < kAtOnce; ++lane) {
            const std::string& output = outcomes[lane].output;
            const bool after_a_plan = (round + lane) % 2;
            if (outcomes[lane].status == 0 &&
                output.find(after_a_plan ? "child ddot 32, status 0" : "child ddot 32, plan made, status 0") !=
                    std::string::npos) {
                ++computed;
            } else if (output.find(kLoaderMidChange) != std::string::npos &&
                       output.find(", status 2") != std::string::npos) {
                ++failed_cleanly;
            } else {
                ADD_FAILURE() << "round " << round + lane << ":\n" << output;
            }
        }
    }
    std::printf("%d children computed, %d failed as a load does\n", computed, failed_cleanly);
}

// ---------------------------------------------------------------- reload

// The entry library closed and opened again: the back end stays loaded and
// must reach the new copy's messages, exit service and interface layer.
TEST(Reload, TheBackEndUsesTheNewCopyOfTheEntryLibrary) {
    if (kThreadSanitizer) GTEST_SKIP() << "under the thread sanitizer, dlclose keeps the library mapped";
    Outcome outcome = run_program(WOX_BACKEND_RELOAD,
                                  {std::string("LD_LIBRARY_PATH=") + WOX_BACKEND_DIR, "WOX_PROVIDER=reference"},
                                  {WOX_LIBRARY_PATH});
    SCOPED_TRACE(outcome.output);
    EXPECT_EQ(outcome.status, 0);
    const std::string line = "ddot 32, version names the provider, 1 threads, daxpby handled 1 times";
    EXPECT_NE(outcome.output.find("round 1: " + line), std::string::npos);
    EXPECT_NE(outcome.output.find("round 2: " + line), std::string::npos);
    EXPECT_NE(outcome.output.find("Error on loading function DAXPBY"), std::string::npos);
}

// ---------------------------------------------------------------- release

// The C library's free() or realloc() of a WOX_malloc block stops the
// program, before the back end could count a block it no longer holds or
// take the C library's next block at that address for its own.
TEST(Release, TheCLibraryStopsTheProgramAtABackEndBlock) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
#endif
    const struct {
        const char* action;
        const char* message;
    } cases[] = {{"free-block", "free(): invalid size"}, {"realloc-block", "realloc(): invalid old size"}};
    for (const auto& c : cases) {
        Outcome outcome = run_probe({std::string("LD_LIBRARY_PATH=") + WOX_BACKEND_DIR, "WOX_PROVIDER=reference"},
                                    {c.action});
        SCOPED_TRACE(std::string(c.action) + "\n---- output:\n" + outcome.output);
        EXPECT_EQ(outcome.status, 128 + SIGABRT);
        EXPECT_NE(outcome.output.find("allocated: 4000 bytes in 1 blocks"), std::string::npos);
        EXPECT_NE(outcome.output.find(c.message), std::string::npos);
        EXPECT_EQ(outcome.output.find("returned"), std::string::npos);
    }
}

}  // namespace
