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
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fork_scenarios.h"
#include "probe_process.h"
#include "provider_table.h"
#include "temporary_files.h"

namespace {

using wox_test::Outcome;
using wox_test::run_program;
using fork_scenarios::kLoaderUnusable;

// Runs the probe (backend_probe.c).
Outcome run_probe(const std::vector<std::string>& settings, const std::vector<std::string>& arguments) {
    return run_program(WOX_BACKEND_PROBE, settings, arguments);
}

using wox_test::kThreadSanitizer;

const std::string kBackendDir = WOX_BACKEND_DIR;
const std::string kBackend = "LD_LIBRARY_PATH=" + kBackendDir;
const std::string kFaults = std::string("LD_LIBRARY_PATH=") + WOX_FAULTS_DIR + ":" + WOX_BACKEND_DIR;
const std::string kFaultsRoot = WOX_FAULTS_ROOT;

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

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
         {kBackend, "WOX_PROVIDER=/usr/lib/libblas.so.3"},
         {"ddot"},
         2,
         {"WOX_PROVIDER names no provider: \"/usr/lib/libblas.so.3\""},
         "ddot"},
        // Blanks around the name are ignored, as around the layer variables
        // and WOX_BACKEND_VERBOSE; blanks only read as unset.
        {"blanks around the provider's name are ignored",
         {kBackend, "WOX_PROVIDER= reference\t"},
         {"ddot-version"},
         0,
         {"ddot 32", "by the reference provider"},
         "ERROR"},
        {"a value of blanks only is no setting: the default, then the system's libraries",
         {kFaults, "WOX_PROVIDER=  "},
         {"ddot-version"},
         0,
         {"ddot 32", "by the system provider"},
         "ERROR"},
        {"a blank inside the name is no blank around it",
         {kBackend, "WOX_PROVIDER=refer ence"},
         {"ddot"},
         2,
         {"ORVIK Tavrel ERROR: WOX_PROVIDER names no provider: \"refer ence\" (" WOX_PROVIDER_CHOICES ")."},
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
        {"a BLAS extension the chosen provider lacks is computed by the back end, as the trace says",
         {kBackend, "WOX_PROVIDER=reference", "WOX_BACKEND_VERBOSE=1"},
         {"daxpby"},
         0,
         {"daxpby 3", "wox backend: daxpby_ (BLAS and LAPACK (32-bit integers)): the reference provider lacks it; the "
                      "back end computes it by its definition\n"},
         "ERROR"},
        {"a routine the chosen provider lacks, with the routines it could be computed from, fails with its back-end "
         "name",
         {kFaults, "WOX_PROVIDER=system", "WOX_BACKEND_VERBOSE=1"},
         {"dgemmt64"},
         2,
         {"Orvik Tavrel FATAL ERROR: Error on loading function DGEMMT_64.",
          "wox backend: dgemmt_ (BLAS and LAPACK (64-bit integers)): the system provider lacks it, and lacks the "
          "dgemm_ or xerbla_ the back end would compute it with\n"},
         "dgemmt64"},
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
        // single precision, the last family of thunks, defines fftwf_malloc;
        // the two vector-math families after it have none).
        {"a descriptor of the last family of thunks resolves",
         {kBackend},
         {"descriptor", "5"},
         0,
         {"descriptor of family 5: resolved"},
         "ERROR"},
        {"a descriptor's family one past the last is refused with the name it carries",
         {kBackend},
         {"descriptor", "8"},
         2,
         {"ORVIK Tavrel ERROR: the back end has no provider family 8.",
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
          // RTLD_DEEPBIND follows but under a sanitizer, whose runtime replaces C library functions.
          "wox backend: providers are opened RTLD_LAZY|RTLD_LOCAL",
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
        {"the decision trace names where the entry library found each back-end library and the layers it chose",
         {kBackend, "WOX_PROVIDER=reference", "WOX_BACKEND_VERBOSE=1", "WOX_THREADING_LAYER=sequential",
          "WOX_INTERFACE_LAYER=GNU"},
         {"ddot"},
         0,
         {"wox backend: core libwox_core.so.2: " + kBackendDir + "/libwox_core.so.2, found by the dynamic loader's "
          "own search\n",
          "wox backend: threading layer libwox_sequential.so.2, as WOX_THREADING_LAYER asks: " + kBackendDir +
              "/libwox_sequential.so.2, found by the dynamic loader's own search\n",
          "wox backend: interface layer libwox_gf_lp64.so.2, as WOX_INTERFACE_LAYER reads: " + kBackendDir +
              "/libwox_gf_lp64.so.2, found by the dynamic loader's own search\n",
          "ddot 32"},
         "threading runtime"},
        {"the decision trace names the threading runtime of the layer, and the default layers",
         {kBackend, "WOX_PROVIDER=reference", "WOX_BACKEND_VERBOSE=1"},
         {"ddot"},
         0,
         {"wox backend: threading runtime of libwox_orvik_thread.so.2: none could be loaded (libvomp5.so)\n",
          "wox backend: threading layer libwox_orvik_thread.so.2, the default: ",
          "wox backend: interface layer libwox_orvik_lp64.so.2, the default: ", "ddot 32"},
         ""},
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

// ---------------------------------------------------------------- decision trace setting

// WOX_BACKEND_VERBOSE: on for a whole number above 0 and yes, true, on in
// any letter case; off for an empty value, digits all 0, no, false, off;
// blanks around are ignored. Any other value leaves the trace off and is
// said once, in a line that gives the rule.
enum class Trace { on, off, not_understood };

struct Spelling {
    const char* value;
    Trace trace;
};

void PrintTo(const Spelling& spelling, std::ostream* out) { *out << '"' << spelling.value << '"'; }

class VerboseSetting : public ::testing::TestWithParam<Spelling> {};

TEST_P(VerboseSetting, TurnsTheTraceOnOrOffOrSaysItIsNotUnderstood) {
    const Spelling& spelling = GetParam();
    Outcome outcome =
        run_probe({kBackend, "WOX_PROVIDER=reference", std::string("WOX_BACKEND_VERBOSE=") + spelling.value}, {"ddot"});
    SCOPED_TRACE("---- output:\n" + outcome.output);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.output.find("ddot 32"), std::string::npos);
    const std::string chosen = "wox backend: BLAS and LAPACK (32-bit integers) provider: reference, as WOX_PROVIDER asks\n";
    const std::string not_understood = std::string("wox backend: WOX_BACKEND_VERBOSE=\"") + spelling.value +
                                       "\" is not understood, so the decision trace is off; a whole number above 0 (1), "
                                       "yes, true or on (in any letter case) turns it on\n";
    switch (spelling.trace) {
        case Trace::on:
            EXPECT_EQ(count_of(outcome.output, chosen), 1u);
            EXPECT_EQ(outcome.output.find("not understood"), std::string::npos);
            break;
        case Trace::off: EXPECT_EQ(outcome.output.find("wox backend:"), std::string::npos); break;
        case Trace::not_understood:
            EXPECT_EQ(count_of(outcome.output, not_understood), 1u);
            EXPECT_EQ(count_of(outcome.output, "wox backend:"), 1u) << "one line, and no trace";
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Spellings, VerboseSetting,
                         ::testing::Values(Spelling{"1", Trace::on}, Spelling{"yes", Trace::on},
                                           Spelling{"TRUE", Trace::on}, Spelling{"On", Trace::on},
                                           Spelling{" yEs\t", Trace::on}, Spelling{"2", Trace::on},
                                           Spelling{" 1", Trace::on}, Spelling{"010", Trace::on},
                                           Spelling{" on ", Trace::on}, Spelling{"01", Trace::on},
                                           Spelling{"", Trace::off}, Spelling{"0", Trace::off},
                                           Spelling{"no", Trace::off}, Spelling{"False", Trace::off},
                                           Spelling{" OFF ", Trace::off}, Spelling{"00", Trace::off},
                                           Spelling{"  ", Trace::off}, Spelling{"maybe", Trace::not_understood},
                                           Spelling{"-1", Trace::not_understood},
                                           Spelling{"1.0", Trace::not_understood},
                                           Spelling{"1 2", Trace::not_understood},
                                           Spelling{"yes please", Trace::not_understood}));

// ---------------------------------------------------------------- the system provider

// The system provider on a system whose BLAS and LAPACK are OpenBLAS's (the
// provider-system-openblas fixture): the thread functions the OpenBLAS row
// names live in the libopenblas.so.0 the system's libblas.so.3 needs; the
// counts reported and set must be OpenBLAS's, and the version OpenBLAS's.
TEST(SystemProvider, ThreadControlAndVersionReachOpenBlasBehindTheSystemLibraries) {
    const wox_test::ProviderRow openblas = wox_test::provider_row("openblas");
    const std::string library = wox_test::primary_file("openblas", "lp64");
    if (access(library.c_str(), R_OK) != 0) GTEST_SKIP() << "OpenBLAS is not installed: " << library;
    const std::vector<std::string> settings = {
        std::string("LD_LIBRARY_PATH=") + WOX_SYSTEM_OPENBLAS_DIR + ":" + WOX_BACKEND_DIR, "WOX_PROVIDER=system"};
    Outcome outcome = run_probe(settings, {"threads-of", library.substr(library.rfind('/') + 1), openblas.threads_get});
    SCOPED_TRACE("---- output:\n" + outcome.output);
    ASSERT_EQ(outcome.status, 0);
    int reported = -1, own = -2, reported_after = -1, own_after = -2;
    const size_t at = outcome.output.find("threads ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(outcome.output.c_str() + at, "threads %d, own %d\nafter 2: threads %d, own %d", &reported,
                          &own, &reported_after, &own_after),
              4);
    EXPECT_EQ(reported, own);
    EXPECT_GE(own, 1);
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const int two = std::min(2, CPU_COUNT(&allowed));
    EXPECT_EQ(own_after, two) << "WOX_Set_Num_Threads(2) reaches OpenBLAS";
    EXPECT_EQ(reported_after, own_after);

    Outcome version = run_probe(settings, {"ddot-version"});
    EXPECT_NE(version.output.find("by the system provider (" + wox_test::version_beginning(openblas)),
              std::string::npos)
        << version.output;
}

// OpenBLAS's i?amin behind the system's libraries is OpenBLAS's, which
// gives no NaN's position where x holds one: the back end computes it.
TEST(SystemProvider, OpenBlasBehindTheSystemLibrariesKeepsNoExtensionOfItsOwnThatComputesWrong) {
    const std::string library = wox_test::primary_file("openblas", "lp64");
    if (access(library.c_str(), R_OK) != 0) GTEST_SKIP() << "OpenBLAS is not installed: " << library;
    Outcome outcome = run_probe({std::string("LD_LIBRARY_PATH=") + WOX_SYSTEM_OPENBLAS_DIR + ":" + WOX_BACKEND_DIR,
                                 "WOX_PROVIDER=system", "WOX_BACKEND_VERBOSE=1"},
                                {"isamin-nan"});
    wox_test::expect_outcome(outcome, 0,
                             {"isamin-nan 2\n", "wox backend: isamin_ (BLAS and LAPACK (32-bit integers)): the system "
                                                "provider's own gives neither the first NaN"},
                             "");
}

// ---------------------------------------------------------------- fork

// A FIFO in a directory of its own, for the gate of gate.h.
class Gate {
   public:
    Gate() {
        if (directory_.empty()) return;
        path_ = directory_ + "/gate";
        if (mkfifo(path_.c_str(), 0600) != 0) path_.clear();
    }
    ~Gate() {
        if (!path_.empty()) {
            std::remove((path_ + ".opening").c_str());
            std::remove(path_.c_str());
        }
        if (!directory_.empty()) rmdir(directory_.c_str());
    }
    const std::string& path() const { return path_; }

   private:
    std::string directory_ = wox_test::make_temporary_directory("wox_gate_");
    std::string path_;
};

const std::string kGatedBlas = std::string(WOX_GATED_DIR) + "/root/libblas.so.3";
const std::string kGatedBackend = std::string("LD_LIBRARY_PATH=") + WOX_GATED_DIR + ":" + WOX_BACKEND_DIR;

// The fork scenarios (fork_scenarios.h) on the provider-gated fixture,
// whose reference BLAS waits at a gate: in its start-up code, in the
// dynamic loader itself (an audit module holds the open halfway), in its
// thread setter, which the back end calls under the sequential layer after
// the open and before the provider counts as chosen, or in the back end's
// walk of the loaded objects after the open (the probe's dl_iterate_phdr
// holds it). The probe's first ddot_ waits there, blocked or working,
// while the program forks (backend_probe.c, fork-while-opening). A thread
// inside a lookup (Hold::lookup) is the probe's own, before any first call
// (fork-inside-a-lookup): the child's first load is the back end's.
class Fork : public ::testing::TestWithParam<fork_scenarios::Scenario> {};

TEST_P(Fork, TheChildComputesOrFailsCleanly) {
    using namespace fork_scenarios;
    const Scenario& scenario = GetParam();
    const bool audited = scenario.hold == Hold::dynamic_loader || scenario.variant == Variant::child_thread_opening;
    if (kThreadSanitizer && audited)
        GTEST_SKIP() << "the thread sanitizer's runtime cannot be loaded beside an audit module";
    if (kThreadSanitizer && scenario.hold == Hold::lookup)
        GTEST_SKIP() << "the thread sanitizer delivers no signal inside the dynamic loader's lookup";
    Gate gate, child_gate;
    ASSERT_FALSE(gate.path().empty() || child_gate.path().empty());
    std::vector<std::string> settings = {kGatedBackend, "WOX_PROVIDER=system", "WOX_BACKEND_VERBOSE=1"};
    const char* release = scenario.release == Release::during_the_wait        ? "during-fork"
                          : scenario.release == Release::working_past_a_second ? "past-a-second"
                                                                               : "after-fork";
    if (scenario.release == Release::working_past_a_second) settings.push_back("WOX_TEST_GATE_WORKS=1");
    std::vector<std::string> arguments = {"fork-while-opening", gate.path(),
                                          scenario.start == Start::before_the_fork ? "before-fork" : "in-prepare",
                                          release};
    switch (scenario.hold) {
        case Hold::start_up: settings.push_back("WOX_TEST_PROVIDER_GATE=" + gate.path()); break;
        case Hold::dynamic_loader:
            settings.insert(settings.end(), {std::string("LD_AUDIT=") + WOX_LOADER_GATE_AUDIT,
                                             "WOX_TEST_LOADER_GATE=" + gate.path(),
                                             "WOX_TEST_LOADER_GATE_FILE=" + kGatedBlas});
            break;
        case Hold::outside_the_loader:
            settings.insert(settings.end(),
                            {"WOX_TEST_THREADS_GATE=" + gate.path(), "WOX_THREADING_LAYER=sequential"});
            break;
        case Hold::walk:
            settings.insert(settings.end(), {"WOX_TEST_WALK_GATE=" + gate.path(), "WOX_TEST_WALK_GATE_FILE=" + kGatedBlas});
            break;
        case Hold::forking_thread:
            settings.push_back("WOX_TEST_FORK_IN_START_UP=1");
            arguments = {"ddot"};
            break;
        case Hold::start_up_forking_at_once:
            settings.push_back("WOX_TEST_FORK_IN_START_UP=1");
            arguments = {"fork-at-once-with-start-up"};
            break;
        case Hold::fork_handlers: arguments = {"fork-calling-in-handlers"}; break;
        case Hold::lookup: arguments = {"fork-inside-a-lookup"}; break;
    }
    const std::string beside = std::string(WOX_SCOPES_DIR) + "/libbeside.so";
    switch (scenario.variant) {
        case Variant::plain:
        case Variant::wipe_on_fork_refused: arguments.push_back("plain"); break;
        case Variant::grandchild: arguments.push_back("grandchild"); break;
        case Variant::back_end_loaded: arguments.push_back("loaded"); break;
        case Variant::binding_while_awaited: arguments.push_back("binding"); break;
        case Variant::program_opens_globally: arguments.insert(arguments.end(), {"opens", beside}); break;
        case Variant::child_thread_opening:
            arguments.insert(arguments.end(), {"child-opens", beside, child_gate.path()});
            settings.insert(settings.end(), {std::string("LD_AUDIT=") + WOX_LOADER_GATE_AUDIT,
                                             "WOX_TEST_LOADER_GATE=" + child_gate.path(),
                                             "WOX_TEST_LOADER_GATE_FILE=" + beside});
            break;
    }
    const char* probe = scenario.hold == Hold::walk ? WOX_BACKEND_WALK_PROBE : WOX_BACKEND_PROBE;
    const bool refused = scenario.variant == Variant::wipe_on_fork_refused;
    if (refused) arguments.insert(arguments.begin(), probe);
    Outcome outcome = run_program(refused ? WOX_REFUSE_WIPE_ON_FORK : probe, settings, arguments);
    SCOPED_TRACE(std::string(scenario.name) + "\n---- output:\n" + outcome.output);
    EXPECT_EQ(outcome.status, 0);
    const std::string& output = outcome.output;
    const size_t children = scenario.variant == Variant::grandchild ? 2 : 1;
    if (scenario.hold == Hold::start_up_forking_at_once) {
        EXPECT_NE(output.find("start-up: child status 0"), std::string::npos) << "the holder's child computes";
    }
    if (scenario.hold == Hold::forking_thread) {
        EXPECT_EQ(count_of(output, "ddot 32\n"), 2u) << "the child and the parent compute";
        EXPECT_NE(output.find("start-up: child status 0"), std::string::npos);
    } else if (scenario.child == Child::computes) {
        EXPECT_EQ(count_of(output, ", status 0\n"), children);
        EXPECT_EQ(count_of(output, "child ddot 32"), children);
        if (scenario.hold == Hold::fork_handlers) {
            EXPECT_NE(output.find("prepare handler ddot 32\n"), std::string::npos);
            EXPECT_NE(output.find("child handler ddot 32\n"), std::string::npos);
        }
        if (scenario.variant == Variant::child_thread_opening) {
            EXPECT_NE(output.find("child ddot 32 and a plan made while its own thread opened a library, status 0"),
                      std::string::npos);
        }
        if (scenario.hold == Hold::lookup) {
            if (output.find("global scope mark at its start 0") != std::string::npos)
                GTEST_SKIP() << "this C library leaves no lookup mark on a stack a fork keeps";
            EXPECT_NE(output.find(", global scope mark at its start 1\n"), std::string::npos);
            if (scenario.variant == Variant::program_opens_globally) {
                EXPECT_NE(output.find("child's own open of a library: ok\n"), std::string::npos);
            }
        }
    } else {
        EXPECT_EQ(count_of(output, kLoaderUnusable), children);
        EXPECT_EQ(count_of(output, "Orvik Tavrel FATAL ERROR: Cannot load " + kGatedBlas + "."), children);
        EXPECT_EQ(count_of(output, ", status 2\n"), children);
    }
    EXPECT_EQ(output.find("signal"), std::string::npos);
    // Each process that finds a hold the fork stopped says what it does.
    const bool stopped = scenario.release == Release::after_the_fork && scenario.hold != Hold::forking_thread &&
                         scenario.hold != Hold::fork_handlers && scenario.hold != Hold::lookup;
    const std::string recovery = scenario.child == Child::computes ? " again" : ": this process opens no provider";
    EXPECT_EQ(count_of(output, "wox backend: a fork stopped another thread holding the provider lock "),
              stopped ? children : 0);
    EXPECT_EQ(count_of(output, recovery + (scenario.child == Child::computes ? "\n" : "")), stopped ? children : 0);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Fork, ::testing::ValuesIn(fork_scenarios::table()),
                         [](const auto& info) { return std::string(info.param.name); });

// The reproduction: a fork at a moment 0 to 40 ms into other
// threads' first calls, in fresh processes, four at a time: one thread
// (ddot_ or an FFTW3 plan) or eight (ddot_, LAPACKE_dgesv and a plan).
// Every child computes: the fork waits for the entry library's lock, then
// for the back end's, and for the threads inside the dynamic loader, as
// long as the threads with work on make progress, however busy the machine,
// and holds both locks until it is over.
struct RaceCase {
    const char* provider;
    int threads;
    int rounds;
};

void PrintTo(const RaceCase& race, std::ostream* out) { *out << race.provider << race.threads; }

class ForkAtRandom : public ::testing::TestWithParam<RaceCase> {};

TEST_P(ForkAtRandom, EveryChildComputes) {
    const RaceCase& race = GetParam();
    constexpr int kAtOnce = 4, kSpanMicroseconds = 40000;
    const std::vector<std::string> settings = {kBackend, std::string("WOX_PROVIDER=") + race.provider,
                                               "OPENBLAS_NUM_THREADS=1"};
    if (wox_test::kSanitized)
        GTEST_SKIP() << "a fork at any moment may find the sanitizer's own allocator locked by another thread, "
                        "which this compiler's runtime leaves locked in the child";
    const int rounds = race.rounds;
    int failed = 0;
    for (int round = 0; round < rounds && failed < 3; round += kAtOnce) {
        std::vector<std::thread> runs;
        std::vector<Outcome> outcomes(kAtOnce);
        for (int lane = 0; lane < kAtOnce; ++lane)
            runs.emplace_back([&, lane, index = round + lane] {
                outcomes[lane] =
                    run_probe(settings, {"fork-at-random", std::to_string(index * kSpanMicroseconds / rounds),
                                         index % 2 ? "fft" : "ddot", std::to_string(race.threads)});
            });
        for (std::thread& run : runs) run.join();
        for (int lane = 0; lane < kAtOnce; ++lane) {
            const bool single_dot = race.threads == 1 && (round + lane) % 2 == 0;
            const std::string wanted = single_dot ? "child ddot 32, plan made, status 0" : "child ddot 32, status 0";
            const std::string& output = outcomes[lane].output;
            if (outcomes[lane].status == 0 && output.find(wanted) != std::string::npos) continue;
            ++failed;
            ADD_FAILURE() << "round " << round + lane << ":\n" << output;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Reference, ForkAtRandom,
                         ::testing::Values(RaceCase{"reference", 1, 120}, RaceCase{"reference", 8, 60}),
                         [](const auto& info) { return "Threads" + std::to_string(info.param.threads); });
INSTANTIATE_TEST_SUITE_P(OpenBlas, ForkAtRandom,
                         ::testing::Values(RaceCase{"openblas", 1, 60}, RaceCase{"openblas", 8, 40}),
                         [](const auto& info) { return "Threads" + std::to_string(info.param.threads); });

// Nested fork storms: threads make first calls while the process forks two
// children at moments spread over their work; each child does the same,
// four levels deep (30 forks), then computes, the last level with a thread
// that opens and closes a library of its own. Every child computes, and
// none hangs (a fork that stopped a walk of the loaded objects left the
// child's own opens waiting for ever).
TEST(ForkStorm, EveryChildOfNestedStormsComputes) {
    if (wox_test::kSanitized)
        GTEST_SKIP() << "a fork at any moment may find the sanitizer's own allocator locked by another thread, "
                        "which this compiler's runtime leaves locked in the child";
    // More storms by hand: WOX_FORK_STORMS=N.
    const char* storms = std::getenv("WOX_FORK_STORMS");
    const int count = storms ? std::max(1, std::atoi(storms)) : 1;
    for (int storm = 0; storm < count && !HasFailure(); ++storm) {
        Outcome outcome = run_probe({kBackend, "WOX_PROVIDER=reference"},
                                    {"fork-storm", "2", "4", std::string(WOX_SCOPES_DIR) + "/libbeside.so"});
        SCOPED_TRACE("storm " + std::to_string(storm) + "\n" + outcome.output);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_NE(outcome.output.find("storm: 30 forks, every child computed"), std::string::npos);
    }
}

// ---------------------------------------------------------------- reload

// The entry library closed and opened again: the back end stays loaded and
// must reach the new copy's messages, exit service and interface layer.
TEST(Reload, TheBackEndUsesTheNewCopyOfTheEntryLibrary) {
    if (kThreadSanitizer) GTEST_SKIP() << "under the thread sanitizer, dlclose keeps the library mapped";
    Outcome outcome = run_program(WOX_BACKEND_RELOAD, {kFaults, "WOX_PROVIDER=system"}, {WOX_LIBRARY_PATH});
    SCOPED_TRACE(outcome.output);
    EXPECT_EQ(outcome.status, 0);
    const std::string line = "ddot 32, version names the provider, 1 threads, dgemmt_64_ handled 1 times";
    EXPECT_NE(outcome.output.find("round 1: " + line), std::string::npos);
    EXPECT_NE(outcome.output.find("round 2: " + line), std::string::npos);
    EXPECT_NE(outcome.output.find("Error on loading function DGEMMT_64"), std::string::npos);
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
