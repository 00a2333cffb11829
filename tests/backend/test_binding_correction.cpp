// The binding correction in the lookup scopes programs really have: each
// case runs a probe of the program-scopes fixture (binding_probe.c in its
// forms, module_probe.c) on a provider and judges what it printed. A
// provider's call of xerbla_ must reach what it would reach had the program
// linked the provider where it links the entry library: a library or module
// ahead of that place keeps its own xerbla_, one behind it does not; a
// library opened by another thread meanwhile keeps its bindings, and
// libraries other threads open and close meanwhile never crash it; a
// plugin's xerbla_ is found when it is called, so that each plugin's error
// reaches its own handler and a closed plugin unloads, even after handlers
// that left by longjmp; an mprotect refusal
// fails the open as any failed load does. A program that
// replaces a C library function has its replacement reach the provider too
// (the provider is then opened through the global scope; otherwise with its
// own libraries first): the cases of xerbla_ run both ways.
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "probe_process.h"
#include "provider_table.h"

namespace {

const std::string kScopes = WOX_SCOPES_DIR;
const std::string kLibdir = WOX_PROVIDER_LIBDIR;

struct BindingCase {
    const char* name;
    const char* providers;  // "reference", "openblas", "both" (those two) or "all"
    const char* program;    // in the fixture; a missing one skips the case
    std::vector<std::string> settings;  // the library path replaces the back end's
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> printed;
    std::string absent;
    int runs = 1;  // processes, each judged alike: for races
};

// The first library the back end opens for the provider, below the library
// directory, as the probe's dlopen sees its path.
std::string first_library(const std::string& provider) {
    const std::string path = wox_test::primary_file(provider, "lp64");
    return path.rfind(kLibdir, 0) == 0 ? path.substr(kLibdir.size()) : path;
}

// What the provider's own xerbla_ prints for dgesv_'s first parameter.
std::string providers_xerbla(const std::string& provider) { return wox_test::provider_row(provider).xerbla; }

constexpr int kPluginCopies = 6;

// Each copy of the plugin opened, made to report an error and closed.
std::vector<std::string> plugin_copies() {
    std::vector<std::string> actions;
    for (int copy = 1; copy <= kPluginCopies; ++copy) {
        actions.push_back(kScopes + "/libplugin_copy_" + std::to_string(copy) + ".so");
        actions.push_back("close");
    }
    return actions;
}

// What the probe prints when each copy's error reaches that copy's handler.
std::string each_plugin_copys_error() {
    std::string printed;
    for (int copy = 1; copy <= kPluginCopies; ++copy)
        printed += "plugin copy " + std::to_string(copy) +
                   " xerbla_: DGESV 1\nmodule solve info -1\nclosed and unloaded\n";
    return printed;
}

std::vector<BindingCase> cases(const std::string& provider) {
    const std::string own = providers_xerbla(provider);
    const std::string refused = "cannot bind it within the provider: Permission denied.";
    const std::vector<BindingCase> table = {
        {"a library the program links ahead of the entry library keeps its xerbla_", "both",
         "wox_binding_probe_ahead", {}, {"dgesv-error"}, 0,
         {"program library xerbla_: DGESV 1", "dgesv info -1"}, own},
        {"one linked behind it does not: the provider would stand ahead of it", "both",
         "wox_binding_probe_behind", {}, {"dgesv-error"}, 0,
         {own, "dgesv info -1"}, "program library xerbla_"},
        {"a module opened privately that links the entry library keeps its xerbla_", "both",
         "wox_module_probe", {std::string("LD_LIBRARY_PATH=") + WOX_REFERENCE_CLIENTS + ":" + WOX_BACKEND_DIR},
         {kScopes + "/libscope_module.so"}, 0, {"module xerbla_: DGESV 1", "module solve info -1"},
         own},
        {"a program linking OpenBLAS too keeps its own xerbla_ for errors after the back end loaded", "openblas",
         "wox_binding_probe_openblas", {}, {"ddot", "dgesv-error"}, 0,
         {"ddot 32", "program xerbla_: DGESV 1", "dgesv info -1"}, own},
        {"a program linking the 32-bit OpenBLAS computes through the 64-bit one, whose data is its own", "openblas",
         "wox_binding_probe_openblas", {}, {"ddot", "ddot64"}, 0, {"ddot 32", "ddot64 32"}, ""},
        {"the same, for a program that replaces C library functions", "both", "wox_binding_probe_interposing", {},
         {"dgesv-error"}, 0, {"program library xerbla_: DGESV 1", "dgesv info -1"}, own},
        {"a replacement of a C library function reaches the provider", "openblas", "wox_binding_probe_interposing",
         {}, {"ddot"}, 0, {"provider asked for OPENBLAS", "ddot 32"}, ""},
        {"a library another thread opens while the back end opens its provider keeps its bindings", "both",
         "wox_binding_probe_interposing",
         {"WOX_TEST_BESIDE=" + kScopes + "/libbeside.so", "WOX_TEST_BESIDE_WHEN=" + first_library(provider)},
         {"ddot", "beside"}, 0, {"ddot 32", "beside bindings as the loader made them"}, "moved"},
        {"libraries other threads open and close while the back end opens its provider crash nothing", "all",
         "wox_binding_probe_ahead", {"WOX_TEST_CHURN=" + kScopes + "/libchurn.so"}, {"churn", "ddot", "dgesv-error"},
         0, {"ddot 32", "program library xerbla_: DGESV 1", "dgesv info -1"}, own, 50},
        {"a plugin's xerbla_ is found at each call: once the plugin is closed and unloaded, the next plugin's "
         "error reaches the provider's own",
         "all", "wox_module_probe", {"WOX_BACKEND_VERBOSE=1"},
         {kScopes + "/libplugin_a.so", "close", kScopes + "/libplugin_b.so"}, 0,
         {"wox backend: bindings corrected in " + kLibdir + first_library(provider) + ": 1 to a lookup at each call",
          "plugin A xerbla_: DGESV 1\nmodule solve info -1\nclosed and unloaded\n", own},
         ""},
        {"plugins opened, given an illegal argument and closed in turn: each error reaches its own plugin's "
         "xerbla_, and each plugin unloads",
         "all", "wox_module_probe", {}, plugin_copies(), 0, {each_plugin_copys_error()}, own},
        {"a plugin's xerbla_ that leaves by longjmp, 200 times over, leaves no hold behind: the plugin unloads once "
         "closed",
         "all", "wox_module_probe", {}, {kScopes + "/libplugin_longjmp.so", "close"}, 0,
         {"module solve info -1\nclosed and unloaded\n"}, own},
        {"a plugin's own dgemm_, which LAPACK calls with arguments on the stack, gets them unchanged through the "
         "lookup at each call, and the plugin unloads",
         "reference", "wox_module_probe", {}, {kScopes + "/libplugin_dgemm.so", "close"}, 0,
         {"module: solution right, the module's dgemm_ called\nclosed and unloaded"}, ""},
        {"a provider library mapped where a closed library lay is still bound (the refused write shows it)",
         "reference", "wox_binding_probe_interposing",
         {"WOX_TEST_REFUSE_MPROTECT=1", "WOX_TEST_DECOY=" + kScopes + "/libclosed_copy.so",
          "WOX_TEST_DECOY_CLOSE_WHEN=" + first_library(provider)},
         {"handler", "decoy", "ddot", "placement"}, 0,
         {refused, "ddot 0", "the provider's library was mapped where the closed one was"}, "ddot 32"},
        {"bindings are written with the loader's list of objects unlocked: another thread's walk finishes meanwhile",
         "reference", "wox_binding_probe_interposing", {"WOX_TEST_WALK_WHILE_WRITING=1"}, {"ddot"}, 0,
         {"a walk of another thread finished while a binding was written", "ddot 32"}, ""},
        {"an mprotect refusal fails the open with the load messages", "reference", "wox_binding_probe_interposing",
         {"WOX_TEST_REFUSE_MPROTECT=1"}, {"ddot"}, 2,
         {refused, "FATAL ERROR: Cannot load " + kLibdir + "/blas/libblas.so.3."}, "ddot"},
        {"under an exit handler that returns, every later call reports it again", "reference",
         "wox_binding_probe_interposing", {"WOX_TEST_REFUSE_MPROTECT=1"}, {"handler", "ddot", "ddot"}, 0,
         {refused, "ddot 0", "handler called 2 times"}, "ddot 32"},
    };
    std::vector<BindingCase> chosen;
    for (const BindingCase& c : table)
        if (c.providers == provider || c.providers == std::string("all") ||
            (c.providers == std::string("both") && provider != "blis"))
            chosen.push_back(c);
    return chosen;
}

struct CaseOf {
    std::string provider;
    size_t index;
};

std::vector<CaseOf> case_list(const std::string& provider) {
    std::vector<CaseOf> list;
    for (size_t index = 0; index < cases(provider).size(); ++index) list.push_back({provider, index});
    return list;
}

void PrintTo(const CaseOf& c, std::ostream* out) { *out << c.provider << ": " << cases(c.provider)[c.index].name; }

class BindingCases : public ::testing::TestWithParam<CaseOf> {};

TEST_P(BindingCases, ProvidersCallsFindWhatADirectLinkWould) {
    const std::string& provider = GetParam().provider;
    const BindingCase c = cases(provider)[GetParam().index];
    SCOPED_TRACE(c.name);
#if defined(__SANITIZE_THREAD__)
    // The loader's own locks order a walk of its list before another
    // thread's close; ThreadSanitizer does not see them, and would take the
    // close of any object a walk read for a race.
    if (std::find(c.arguments.begin(), c.arguments.end(), "churn") != c.arguments.end())
        GTEST_SKIP() << "ThreadSanitizer cannot see the dynamic loader's locks";
#endif
    const std::string program = kScopes + "/" + c.program;
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "not built: " << program;
    for (const std::string& word : c.arguments)
        if (word.find('/') != std::string::npos && access(word.c_str(), R_OK) != 0) GTEST_SKIP() << "not built: " << word;
    std::vector<std::string> settings = {std::string("LD_LIBRARY_PATH=") + WOX_BACKEND_DIR, "WOX_PROVIDER=" + provider,
                                         "OPENBLAS_NUM_THREADS=1"};
    for (const std::string& setting : c.settings) {
        if (setting.rfind("LD_LIBRARY_PATH=", 0) == 0) {
            settings[0] = setting;
        } else {
            settings.push_back(setting);
        }
    }
#if defined(__SANITIZE_ADDRESS__)
    // Each process is several times slower, and any read of a closed
    // object's name is reported, not only one of unmapped memory.
    const int runs = std::min(c.runs, 20);
#else
    const int runs = c.runs;
#endif
    for (int run = 0; run < runs; ++run) {
        wox_test::Outcome outcome = wox_test::run_program(program, settings, c.arguments);
        SCOPED_TRACE("---- output of run " + std::to_string(run + 1) + ":\n" + outcome.output);
        wox_test::expect_outcome(outcome, c.status, c.printed, c.absent);
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Reference, BindingCases, ::testing::ValuesIn(case_list("reference")));
INSTANTIATE_TEST_SUITE_P(OpenBlas, BindingCases, ::testing::ValuesIn(case_list("openblas")));
INSTANTIATE_TEST_SUITE_P(Blis, BindingCases, ::testing::ValuesIn(case_list("blis")));

}  // namespace
