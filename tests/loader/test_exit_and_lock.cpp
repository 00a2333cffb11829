// The exit service and exit handler under loading failures, the spin lock,
// a slot fill nested on the thread that holds the lock, and fork while the
// lock is held.
#include <sys/stat.h>

#include <dlfcn.h>
#include <link.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>

#include "fork_scenarios.h"
#include "scene.h"

namespace loader_test {
namespace {

using Lines = std::vector<std::string>;

std::string strip(const std::string& message) { return message.substr(0, message.size() - 1); }

// The fork tests wait without a limit of their own: a fork waits up to a
// second for another thread, and a busy machine may take longer still; a
// hang is caught by the test's own time limit.
constexpr int kNoTimeLimit = 0;

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

// A scene whose core library appears only when the scenario renames it.
struct LateCoreScene : StandardScene {
    LateCoreScene() : StandardScene(false) {
        put_backends("x/y/lib", "full", {"libwox_core.so.2"});
        put_backend("libwox_core.so.2", "x/y/lib", "full", "core.later");
        core_error = in_scene(*this, dlopen_error(lib() / "libwox_core.so.2"));
    }
    std::string reveal_core() const {
        return "rename=" + (lib() / "core.later").string() + ":" + (lib() / "libwox_core.so.2").string();
    }
    // Messages 1430 and 1 while the core is missing.
    Lines core_failure() const { return {strip(loader_error(core_error)), strip(cannot_load("libwox_core.so.2"))}; }
    std::string core_error;
};

Lines after_line(const Outcome& outcome, const std::string& marker) {
    Lines lines = outcome.lines();
    auto at = std::find(lines.begin(), lines.end(), marker);
    return at == lines.end() ? Lines{"<no line " + marker + ">"} : Lines(at + 1, lines.end());
}

// ------------------------------------------------------------ exit service
TEST(ExitService, WithoutHandlerEndsTheProcessWithItsCodeAfterExitTimeWork) {
    StandardScene scene;
    Outcome outcome = scene.run_steps({"atexit_marker", "unflushed=pending text|", "exit_service=2"});
    ASSERT_TRUE(outcome.exited) << outcome.describe();
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "open: ok\npending text|atexit: ran\n");
}

TEST(ExitService, AReturningHandlerGetsTheCodeAndItsResultComesBack) {
    StandardScene scene;
    Outcome outcome = scene.run_steps({"handler_returns=5", "handler=count", "exit_service=2", "exit_service=7"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    EXPECT_EQ(after_line(outcome, "set handler count: returned"),
              (Lines{"handler(2)", "exit_service(2) = 5", "handler(7)", "exit_service(7) = 5", "scenario: done"}));
}

TEST(ExitService, ANullHandlerUninstalls) {
    StandardScene scene;
    Outcome outcome = scene.run_steps({"handler=count", "handler=null", "resolve=no_such_name"});
    ASSERT_TRUE(outcome.exited) << outcome.describe();
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "open: ok\nset handler count: returned\nset handler null: returned\n" +
                               missing_function("no_such_name"));
}

// ------------------------------------------------------------ exit handler setter
TEST(ExitHandlerSetter, WhileTheCoreCannotBeLoadedTheNewHandlerIsCalledTwice) {
    LateCoreScene scene;
    Outcome outcome = scene.run_steps({"handler=count"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    Lines expected = {"open: ok"};
    for (const std::string& line : scene.core_failure()) expected.push_back(line);
    for (const char* line : {"handler(2)", "handler(2)", "set handler count: returned", "scenario: done"})
        expected.push_back(line);
    EXPECT_EQ(outcome.lines(), expected);
}

TEST(ExitHandlerSetter, ANullHandlerWhileTheCoreCannotBeLoadedEndsTheProcess) {
    LateCoreScene scene;
    Outcome outcome = scene.run_steps({"handler=count", "handler=null"});
    ASSERT_TRUE(outcome.exited) << outcome.describe();
    EXPECT_EQ(outcome.status, 2);
    Lines tail = after_line(outcome, "set handler count: returned");
    EXPECT_EQ(tail, scene.core_failure());
}

// A failing first call of an entry under the exit failure rule calls the
// handler twice: from the loader, under the loading lock, where an entry not
// yet called fails as a nested fill; then from the entry, after the lock is
// released, where the same entry resolves. The back ends load (an empty core
// and an interface layer with WOX_GET_DYNAMIC only), the setter's own name
// is missing.
TEST(ExitHandlerSetter, TheLoadersCallRunsUnderTheLockAndTheEntrysSecondCallAfterIt) {
    StandardScene scene(false);
    scene.put_backends("x/y/lib", "empty");
    scene.put_file(std::string(WOX_FAKE_RUNTIME_DIR) + "/single/libwox_orvik_lp64.so.2",
                   "x/y/lib/libwox_orvik_lp64.so.2");
    Outcome outcome = scene.run_steps({"handler=each:WOX_Get_Dynamic", "call=WOX_Get_Dynamic"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    EXPECT_EQ(outcome.lines(),
              (Lines{"open: ok", strip(missing_function("WOX_SET_EXIT_HANDLER")),
                     // from the loader, under the lock: the nested first call fails
                     "handler(2) depth 0", strip(missing_function("WOX_GET_DYNAMIC")), "handler(2) depth 1",
                     "handler(2) depth 1", "handler: WOX_Get_Dynamic = 0",
                     // from the setter's entry, after the lock is released: it resolves
                     "handler(2) depth 0", "handler: WOX_Get_Dynamic = 7",
                     "set handler each:WOX_Get_Dynamic: returned", "call WOX_Get_Dynamic = 7", "scenario: done"}))
        << outcome.describe();
}

// ------------------------------------------------------------ returning handler
struct ReturningCase {
    const char* entry;
    const char* backend;
    const char* failed;    // the entry's result after a failed resolution
    const char* resolved;  // its result once the back end answers
};

void PrintTo(const ReturningCase& row, std::ostream* out) { *out << row.entry; }

class ReturningHandler : public ::testing::TestWithParam<ReturningCase> {};

TEST_P(ReturningHandler, IsCalledTwicePerFailedLoadAndTheNextCallLoadsAgain) {
    const ReturningCase& row = GetParam();
    LateCoreScene scene;
    std::string call = std::string("call=") + row.entry;
    Outcome outcome = scene.run_steps(
        {"handler=count", "watch=1", call, call, "watch=0", scene.reveal_core(), "reply=77", "watch=1", call,
         "watch=0", "last_call"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    Lines failed_call = {"dlopen: $R/x/y/lib/libwox_core.so.2 fail", "dlopen: $R/bin/libwox_core.so.2 fail",
                         "dlopen: libwox_core.so.2 fail"};
    for (const std::string& line : scene.core_failure()) failed_call.push_back(line);
    failed_call.push_back("handler(2)");
    failed_call.push_back("handler(2)");
    failed_call.push_back(std::string("call ") + row.entry + " = " + row.failed);
    Lines expected = failed_call;
    expected.insert(expected.end(), failed_call.begin(), failed_call.end());
    for (const char* file : {"libwox_core.so.2", "libwox_orvik_thread.so.2", "libwox_orvik_lp64.so.2"})
        expected.push_back(std::string("dlopen: $R/x/y/lib/") + file + " ok");
    expected.push_back(std::string("call ") + row.entry + " = " + row.resolved);
    expected.push_back(std::string("last call: ") + row.backend);
    expected.push_back("scenario: done");
    Lines lines = after_line(outcome, "set handler count: returned");
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& line) {
                                   return line.rfind("probe: ", 0) == 0 || line.find("libvomp5") != std::string::npos;
                               }),
                lines.end());
    EXPECT_EQ(lines, expected) << outcome.describe();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReturningHandler,
    ::testing::Values(ReturningCase{"WOX_Get_Max_Threads", "WOX_GET_MAX_THREADS", "0", "77"},
                      ReturningCase{"WOX_Get_Cpu_Frequency", "WOX_GET_CPU_FREQUENCY", "0 bits=0000000000000000",
                                    "0 bits=0000000000000000"},
                      ReturningCase{"dsecnd_", "DSECND", "0 bits=0000000000000000", "0 bits=0000000000000000"},
                      ReturningCase{"WOX_Set_Num_Threads", "WOX_Set_Num_Threads", "returned", "returned"}),
    [](const auto& info) { return std::string(info.param.entry); });

// ------------------------------------------------------------ spin lock
TEST(SpinLock, LockSetsTheWordAndUnlockClearsItAndReturns0) {
    StandardScene scene;
    Outcome outcome = scene.run_steps({"lock", "unlock", "word", "lock", "unlock", "call=WOX_Get_Max_Threads",
                                       "word"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    EXPECT_EQ(outcome.with_prefix("lock"), (Lines{": word 1", " word = 0", ": word 1", " word = 0"}));
    EXPECT_EQ(outcome.count("unlock = 0"), 2);
}

TEST(SpinLock, IsNotRecursive) {
    StandardScene scene;
    Outcome outcome = scene.run_steps({"alarm=1", "lock", "lock"});
    EXPECT_FALSE(outcome.timed_out) << outcome.describe();
    EXPECT_EQ(outcome.signal, SIGALRM) << "a second lock on the same thread spins" << outcome.describe();
    EXPECT_EQ(outcome.count("lock: word 1"), 1);
}

// The lock is free whenever its 32-bit word is 0, as a program that stores 0
// through the address wox_sdl_lock returns expects; the storing thread's
// later lock and unlock restore the cancellation state it had first.
TEST(SpinLock, AZeroStoredThroughItsAddressFreesIt) {
    StandardScene scene;
    Outcome outcome = scene.run_steps({"lock", "store_word=0", "word", "call=WOX_Get_Max_Threads",
                                       "background=call=WOX_Get_Dynamic", "join_background", "cancel_state"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    EXPECT_EQ(outcome.lines(), (Lines{"open: ok", "lock: word 1", "lock word = 0", "call WOX_Get_Max_Threads = 0",
                                      "call WOX_Get_Dynamic = 0", "cancel state = enabled", "scenario: done"}))
        << outcome.describe();
}

// ------------------------------------------------------------ nested fill
TEST(NestedFill, AnEntryCalledByTheHandlerUnderTheLockFailsWithMessage3InsteadOfHanging) {
    LateCoreScene scene;
    Outcome outcome = scene.run_steps({"handler=nested:WOX_Get_Dynamic", scene.reveal_core(), "reply=77",
                                       "call=WOX_Get_Dynamic"});
    ASSERT_TRUE(outcome.exited) << outcome.describe();
    EXPECT_EQ(outcome.status, 0);
    Lines expected = {"open: ok"};
    for (const std::string& line : scene.core_failure()) expected.push_back(line);
    for (const std::string& line :
         {std::string("handler(2) depth 0"), strip(missing_function("WOX_GET_DYNAMIC")), std::string("handler(2) depth 1"),
          std::string("handler(2) depth 1"), std::string("nested WOX_Get_Dynamic = 0"), std::string("handler(2) depth 0"),
          std::string("set handler nested:WOX_Get_Dynamic: returned"),
          // The nested failure left the slot empty: the next call fills it.
          std::string("call WOX_Get_Dynamic = 77"), std::string("scenario: done")})
        expected.push_back(line);
    EXPECT_EQ(outcome.lines(), expected) << outcome.describe();
}

TEST(NestedFill, AnEntryCalledAtExitUnderTheLockEndsTheProcessInsteadOfHanging) {
    LateCoreScene scene;
    Outcome outcome = scene.run_steps({"atexit_call=WOX_Get_Dynamic", "call=WOX_Get_Max_Threads"});
    ASSERT_TRUE(outcome.exited) << outcome.describe();
    EXPECT_EQ(outcome.status, 2);
    Lines expected = {"open: ok"};
    for (const std::string& line : scene.core_failure()) expected.push_back(line);
    expected.push_back("atexit: calling WOX_Get_Dynamic");
    expected.push_back(strip(missing_function("WOX_GET_DYNAMIC")));
    EXPECT_EQ(outcome.lines(), expected) << outcome.describe();
}


TEST(NestedFill, AnEntryCalledByBackEndStartUpCodeDuringTheLoadFailsInsteadOfHanging) {
    StandardScene scene(false);
    scene.put_backends("x/y/lib", "full", {"libwox_sequential.so.2"});
    scene.put_file(std::string(WOX_FAKE_RUNTIME_DIR) + "/startup/libwox_sequential.so.2",
                   "x/y/lib/libwox_sequential.so.2");
    const Environment sequential = {{"WOX_THREADING_LAYER", "seq"}};
    const Lines nested = {"start-up: calling WOX_Get_Dynamic", strip(missing_function("WOX_GET_DYNAMIC"))};

    Outcome with_handler =
        scene.run_steps({"handler=count", "reply=5", "call=WOX_Get_Dynamic"}, sequential);
    ASSERT_TRUE(with_handler.exited) << with_handler.describe();
    Lines expected = {"open: ok"};
    expected.insert(expected.end(), nested.begin(), nested.end());
    for (const char* line : {"handler(2)", "handler(2)", "start-up: WOX_Get_Dynamic = 0", "set handler count: returned",
                             "call WOX_Get_Dynamic = 5", "scenario: done"})
        expected.push_back(line);
    EXPECT_EQ(with_handler.lines(), expected) << "the load goes on and the slot is filled later";

    Outcome without_handler = scene.run_steps({"call=WOX_Get_Dynamic"}, sequential);
    ASSERT_TRUE(without_handler.exited) << without_handler.describe();
    EXPECT_EQ(without_handler.status, 2);
    expected = {"open: ok"};
    expected.insert(expected.end(), nested.begin(), nested.end());
    EXPECT_EQ(without_handler.lines(), expected);
}

TEST(NestedFill, AnotherThreadNeedingASlotWhileTheHandlerHoldsTheLockWaits) {
    LateCoreScene scene;
    Outcome outcome = scene.run_steps({"handler=spawn:WOX_Get_Dynamic", "join"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    EXPECT_EQ(outcome.count("spawned: waiting"), 1) << outcome.describe();
    EXPECT_EQ(outcome.count(strip(missing_function("WOX_GET_DYNAMIC"))), 0) << "only the owner's nested fill fails";
    EXPECT_EQ(outcome.count(strip(cannot_load("libwox_core.so.2"))), 2) << "the waiting thread loaded on its own";
    EXPECT_EQ(outcome.count("handler(2)"), 4) << outcome.describe();
    EXPECT_TRUE(outcome.has_line("spawned WOX_Get_Dynamic = 0"));
}

// ------------------------------------------------------------ fork
// A scene whose threading layer (sequential) runs the scenario's load hook
// from its start-up code, that is inside the first slot fill.
struct LoadHookScene : StandardScene {
    LoadHookScene() : StandardScene(false) {
        put_backends("x/y/lib", "full", {"libwox_sequential.so.2"});
        put_file(std::string(WOX_FAKE_RUNTIME_DIR) + "/hook/libwox_sequential.so.2", "x/y/lib/libwox_sequential.so.2");
    }
    Outcome run(std::vector<std::string> steps, std::vector<std::string> before_open = {}) const {
        return run_steps(steps, {{"WOX_THREADING_LAYER", "seq"}}, kNoTimeLimit, before_open);
    }
};

// Any thread may release the lock. A release by another thread while one
// fills leaves the filler's own state to it: its release at the end of the
// fill clears no hold a third thread has taken since, and each thread gets
// back its own cancellation state.
TEST(SpinLock, AReleaseByAnotherThreadLeavesEachHolderItsOwnHoldAndCancellationState) {
    LoadHookScene scene;
    Outcome outcome = scene.run({"load_hook=run:signal=fill_entered;await=release_fill",
                                 "background=call=WOX_Get_Max_Threads;cancel_state;signal=filler_done",
                                 "await=fill_entered", "unlock",
                                 "background=lock;signal=hold_taken;await=release_hold;unlock;cancel_state",
                                 "await=hold_taken", "signal=release_fill", "await=filler_done", "word",
                                 "signal=release_hold", "join_background", "word", "cancel_state",
                                 "call=WOX_Get_Dynamic"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    EXPECT_EQ(outcome.lines(),
              (Lines{"open: ok", "unlock = 0",
                     "lock: word 1",                  // a third thread takes the freed lock
                     "call WOX_Get_Max_Threads = 0",  // the filler ends its fill
                     "cancel state = enabled",
                     "lock word = 1",  // and leaves the third thread's hold alone
                     "unlock = 0", "cancel state = enabled", "lock word = 0", "cancel state = enabled",
                     "call WOX_Get_Dynamic = 0", "scenario: done"}))
        << outcome.describe();
}

// Fork waits, for a bounded time, for a fill in progress on another thread.
// Another thread holds the lock inside its first load until this one
// forks: fork returns once that load is over, and the child (whose only
// thread is the forking one) inherits it and loads nothing more. (The other
// thread lives on until after the fork: ThreadSanitizer takes a thread that
// ended unjoined before a fork for one the child leaks.)
TEST(Fork, WaitsForAnotherThreadsLoadSoThatTheChildInheritsIt) {
    LoadHookScene scene;
    Outcome outcome = scene.run({"load_hook=hold", "background=call=WOX_Get_Max_Threads;await=thread_may_end",
                                 "await_load", "fork=watch=1;call=WOX_Get_Dynamic;call=WOX_Get_Max_Threads",
                                 "signal=thread_may_end", "join_background"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    EXPECT_EQ(outcome.with_prefix("fork: "), (Lines{"load over", "child exited 0"})) << outcome.describe();
    EXPECT_EQ(outcome.with_prefix("child: "), (Lines{"call WOX_Get_Dynamic = 0", "call WOX_Get_Max_Threads = 0"}))
        << outcome.describe();
    EXPECT_EQ(outcome.attempts(), Lines{}) << "the child opened libraries again";
    EXPECT_EQ(outcome.count("call WOX_Get_Max_Threads = 0"), 1) << outcome.describe();
}

// A fill that outlasts the wait (here one that waits inside the threading
// layer's start-up code for the parent's next step) is abandoned in the
// child: its objects are half initialised, so the child's first call fails
// as a load does, with the message on the stopped open; also when that
// call comes from a child handler that the program registered before the
// library, which runs before the library's own and so finds the lock still
// held by the parent's thread. The parent's fill goes on.
struct AbandonedFillCase {
    const char* label;
    std::vector<std::string> before_open;
};

void PrintTo(const AbandonedFillCase& row, std::ostream* out) { *out << row.label; }

class ForkAbandoningAFill : public ::testing::TestWithParam<AbandonedFillCase> {};

TEST_P(ForkAbandoningAFill, TheChildsFirstCallFailsCleanlyAndTheParentsFillGoesOn) {
    const AbandonedFillCase& row = GetParam();
    LoadHookScene scene;
    Outcome outcome = scene.run({"load_hook=run:await=release_fill", "background=call=WOX_Get_Dynamic", "await_load",
                                 "fork=call=WOX_Get_Cpu_Frequency", "signal=release_fill", "join_background"},
                                row.before_open);
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    EXPECT_EQ(outcome.with_prefix("child: "), Lines{}) << outcome.describe();
    EXPECT_EQ(outcome.with_prefix("fork: "), (Lines{"load in progress", "child exited 2"})) << outcome.describe();
    EXPECT_EQ(outcome.count(fork_scenarios::kLoaderUnusable), 1) << outcome.describe();
    EXPECT_EQ(outcome.count(strip(cannot_load("libwox_core.so.2"))), 1) << outcome.describe();
    EXPECT_TRUE(outcome.has_line("call WOX_Get_Dynamic = 0")) << outcome.describe();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForkAbandoningAFill,
    ::testing::Values(AbandonedFillCase{"FreedByTheLibrarysChildHandler", {}},
                      AbandonedFillCase{"TakenOverByAChildHandlerRegisteredBeforeTheLibrary",
                                        {"atfork_calls=:WOX_Get_Max_Threads"}}),
    [](const auto& info) { return std::string(info.param.label); });

// Each of these hung fork (or every later first call) before; now the parent
// and the child return, and the child's first calls work or fail cleanly.
struct ForkCase {
    const char* label;
    bool late_core;                  // the core appears only when revealed
    std::vector<std::string> steps;  // "$REVEAL" stands for the reveal step
    Lines expected;                  // the lines with these prefixes, in order
    std::vector<std::string> prefixes;
};

void PrintTo(const ForkCase& row, std::ostream* out) { *out << row.label; }

class ForkNeverBlocks : public ::testing::TestWithParam<ForkCase> {};

TEST_P(ForkNeverBlocks, ParentAndChildReturnAndTheChildCanCallEntries) {
    const ForkCase& row = GetParam();
    std::optional<LateCoreScene> late_core;
    std::optional<LoadHookScene> load_hook;
    const StandardScene& scene =
        row.late_core ? static_cast<const StandardScene&>(late_core.emplace()) : load_hook.emplace();
    std::vector<std::string> steps;
    for (const std::string& step : row.steps) steps.push_back(step == "$REVEAL" ? late_core->reveal_core() : step);
    Outcome outcome = scene.run_steps(steps, {{"WOX_THREADING_LAYER", "seq"}}, kNoTimeLimit);
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    Lines kept;
    for (const std::string& line : outcome.lines())
        for (const std::string& prefix : row.prefixes)
            if (line.rfind(prefix, 0) == 0) {
                kept.push_back(line);
                break;
            }
    EXPECT_EQ(kept, row.expected) << outcome.describe();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForkNeverBlocks,
    ::testing::Values(
        // A back end whose fork handler (registered after the library's,
        // so run before it) takes the back end's own lock, while the loading
        // thread, holding the library's lock, runs start-up code that needs
        // the back end's lock: the fork's wait runs out, and the child, in
        // which that start-up code stopped halfway, fails as a load does.
        ForkCase{"WhileABackEndsForkHandlerHoldsALockItsStartUpNeeds",
                 false,
                 {"load_hook=backend_lock", "background=call=WOX_Get_Max_Threads", "await_load",
                  "fork=call=WOX_Get_Dynamic", "join_background", "call=WOX_Get_Dynamic"},
                 // The loading thread's own result may come at any point
                 // after the fork; joining it shows that it returned.
                 {"Orvik Tavrel FATAL ERROR: Cannot load libwox_core.so.2.", "fork: child exited 2",
                  "call WOX_Get_Dynamic = 0"},
                 {"child: call", "fork: child", "call WOX_Get_Dynamic", "Orvik Tavrel FATAL ERROR: Cannot load"}},
        // A thread cancelled while its failing first call sleeps in the exit
        // handler, under the lock: cancellation waits until the lock is
        // released, so the lock is not left held by a dead thread.
        ForkCase{"AfterAThreadWasCancelledInsideAFill",
                 true,
                 {"handler=pause", "background=call=WOX_Get_Max_Threads", "await_handler", "cancel_background",
                  "$REVEAL", "fork=call=WOX_Get_Dynamic", "call=WOX_Get_Max_Threads",
                  "background=call=WOX_Get_Cpu_Frequency", "join_background"},
                 {"background: cancelled", "child: call WOX_Get_Dynamic = 0", "fork: child exited 0",
                  "call WOX_Get_Max_Threads = 0", "call WOX_Get_Cpu_Frequency = 0 bits=0000000000000000"},
                 {"background:", "child: call", "fork: child", "call"}},
        // An exit handler that ends its thread with pthread_exit inside a
        // fill: the ending thread releases the lock, and a new thread (which
        // may reuse its id) is not taken for the filling one.
        ForkCase{"AfterAnExitHandlerEndedItsThreadInsideAFill",
                 true,
                 {"handler=end_thread", "background=call=WOX_Get_Max_Threads", "join_background", "$REVEAL",
                  "background=call=WOX_Get_Dynamic", "join_background", "fork=call=WOX_Get_Cpu_Frequency",
                  "call=WOX_Get_Max_Threads"},
                 // Twice for the setter, which fails while the core is missing,
                 // then once on the thread that ends.
                 {"handler(2)", "handler(2)", "handler(2)", "call WOX_Get_Dynamic = 0",
                  "child: call WOX_Get_Cpu_Frequency = 0 bits=0000000000000000",
                  "fork: child exited 0", "call WOX_Get_Max_Threads = 0"},
                 {"handler", "call", "child: call", "fork: child", "Orvik Tavrel FATAL ERROR: Error on loading"}},
        // Forks from a signal handler on the thread that is taking and
        // releasing the lock, at every point of the hand-over.
        ForkCase{"FromASignalHandlerDuringTheLocksHandOver",
                 false,
                 {"signal_forks=40", "fork=call=WOX_Get_Dynamic", "call=WOX_Get_Max_Threads"},
                 {"signal forks: 40", "child: call WOX_Get_Dynamic = 0", "fork: child exited 0",
                  "call WOX_Get_Max_Threads = 0"},
                 {"signal forks", "child: call", "fork: child", "call"}}),
    [](const auto& info) { return std::string(info.param.label); });

// The program holds the exported lock across fork in its own fork handlers:
// in the child, whose thread id is new, the release is still the holder's,
// and the cancellation state comes back.
TEST(Fork, ALockTheProgramHoldsAcrossForkIsReleasedInTheChildAsTheHolders) {
    StandardScene scene;
    Outcome outcome = scene.run_steps({"fork=cancel_state;call=WOX_Get_Dynamic", "cancel_state", "call=WOX_Get_Max_Threads"},
                                      {}, kNoTimeLimit, {"atfork_lock"});
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    EXPECT_EQ(outcome.lines(), (Lines{"open: ok", "child: cancel state = enabled", "child: call WOX_Get_Dynamic = 0",
                                      "fork: child exited 0", "cancel state = enabled", "call WOX_Get_Max_Threads = 0",
                                      "scenario: done"}))
        << outcome.describe();
}

// A fork by the thread that holds the lock leaves the lock alone: the parent
// does not wait for itself, and the child's copy of the holder releases it.
struct HolderForkCase {
    const char* label;
    std::vector<std::string> steps;
    Lines expected;  // after "open: ok"
    std::vector<std::string> before_open = {};
};

void PrintTo(const HolderForkCase& row, std::ostream* out) { *out << row.label; }

class ForkByTheLockHolder : public ::testing::TestWithParam<HolderForkCase> {};

TEST_P(ForkByTheLockHolder, NeitherProcessDeadlocks) {
    const HolderForkCase& row = GetParam();
    LoadHookScene scene;
    Outcome outcome = scene.run(row.steps, row.before_open);
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();
    Lines expected = {"open: ok"};
    expected.insert(expected.end(), row.expected.begin(), row.expected.end());
    EXPECT_EQ(outcome.lines(), expected) << outcome.describe();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForkByTheLockHolder,
    ::testing::Values(
        // The child goes on with the load and the later steps; the parent
        // waits for it inside the fill, then does the same.
        HolderForkCase{"InsideASlotFill",
                       {"load_hook=fork", "call=WOX_Get_Max_Threads", "call=WOX_Get_Dynamic"},
                       {"child: call WOX_Get_Max_Threads = 0", "child: call WOX_Get_Dynamic = 0",
                        "child: scenario: done", "load hook: child exited 0", "call WOX_Get_Max_Threads = 0",
                        "call WOX_Get_Dynamic = 0", "scenario: done"}},
        // A child handler registered before the library runs in the child
        // before the library's own: its first call is nested in the fill
        // that the child goes on with, and fails as such.
        HolderForkCase{"InsideASlotFillWithAChildHandlerRegisteredBeforeTheLibrary",
                       {"load_hook=fork", "handler=count", "call=WOX_Get_Dynamic"},
                       {strip(missing_function("WOX_GET_MAX_THREADS")), "child: handler(2)", "child: handler(2)",
                        "child: atfork child: WOX_Get_Max_Threads = 0", "child: set handler count: returned",
                        "child: call WOX_Get_Dynamic = 0", "child: scenario: done", "load hook: child exited 0",
                        "set handler count: returned", "call WOX_Get_Dynamic = 0", "scenario: done"},
                       {"atfork_calls=:WOX_Get_Max_Threads"}},
        HolderForkCase{"AfterTakingTheExportedLock",
                       {"lock", "fork=unlock;call=WOX_Get_Dynamic", "unlock", "call=WOX_Get_Max_Threads"},
                       {"lock: word 1", "child: unlock = 0", "child: call WOX_Get_Dynamic = 0",
                        "fork: child exited 0", "unlock = 0", "call WOX_Get_Max_Threads = 0", "scenario: done"}}),
    [](const auto& info) { return std::string(info.param.label); });


// ------------------------------------------------------------ fork scenarios
// The fork scenarios of both libraries (fork_scenarios.h), on the entry
// library over the stand-in back ends. The thread that holds the lock is
// the background thread's first call, held: inside the threading layer's
// start-up code (the load hook, a scene whose sequential layer runs it),
// inside the dynamic loader (the threading runtime's open blocks on a FIFO
// in place of a library it needs), or outside the loader (in the exit
// handler of a first call that failed while the core was missing; the
// core appears before the fork). The child then calls an entry not yet
// filled. A thread inside a lookup (Hold::lookup) is the program's own,
// held there by a signal handler; the child's thread calls once the child's
// main thread is inside the dynamic loader's open (the program's own
// dlopen, which the library's calls reach, tells it), or, where the child's
// main thread opens a library itself, once that open waits for it.
class ForkScenarios : public ::testing::TestWithParam<fork_scenarios::Scenario> {};

std::string joined(const std::vector<std::string>& steps) {
    std::string text;
    for (const std::string& step : steps) text += (text.empty() ? "" : ";") + step;
    return text;
}

TEST_P(ForkScenarios, TheChildComputesOrFailsCleanly) {
    using namespace fork_scenarios;
    const Scenario& scenario = GetParam();
    // The lines with the back end's first call before the fork, where the scenario makes one.
    const auto with_back_end_loaded = [&](Lines lines) {
        if (scenario.variant == Variant::back_end_loaded) lines.insert(lines.begin() + 1, "call WOX_Set_Num_Threads = returned");
        return lines;
    };
    if (kThreadSanitizer && scenario.variant == Variant::child_thread_opening)
        GTEST_SKIP() << "under the thread sanitizer, a child of a process with threads may start none";
    if (kThreadSanitizer && scenario.hold == Hold::lookup)
        GTEST_SKIP() << "the thread sanitizer delivers no signal inside the dynamic loader's lookup";
    if (scenario.hold == Hold::walk)
        GTEST_SKIP() << "the entry library walks the loaded objects only where the C library has no search "
                        "of its own without a lock (_dl_find_object)";
    std::optional<LoadHookScene> hook_scene;
    std::optional<LateCoreScene> late_core_scene;
    std::optional<StandardScene> standard_scene;
    StandardScene* scene = nullptr;
    Environment environment;
    std::vector<std::string> before_open, set_up, hold, release;
    // A thread that ended unjoined before the fork is one the thread
    // sanitizer takes the child for leaking: one started before the fork
    // lives on until after it.
    const std::string first_call = scenario.start == Start::before_the_fork
                                       ? "call=WOX_Get_Max_Threads;await=thread_may_end"
                                       : "call=WOX_Get_Max_Threads";
    switch (scenario.hold) {
        case Hold::start_up:
        case Hold::forking_thread:
            scene = &hook_scene.emplace();
            environment = {{"WOX_THREADING_LAYER", "seq"}};
            set_up = {scenario.hold == Hold::forking_thread                ? "load_hook=fork"
                      : scenario.release == Release::during_the_wait       ? "load_hook=hold"
                      : scenario.release == Release::working_past_a_second ? "load_hook=run:work_until=release_fill"
                                                                           : "load_hook=run:await=release_fill"};
            hold = {"background=" + first_call, "await_load"};
            if (scenario.release == Release::working_past_a_second)
                hold.insert(hold.end(), {"note_forks", "background=signal_after_fork_began=release_fill:1500000;"
                                                       "await=thread_may_end"});
            release = {"signal=release_fill"};
            break;
        case Hold::start_up_forking_at_once:
            // The holder's child goes on with the fill and ends.
            scene = &hook_scene.emplace();
            environment = {{"WOX_THREADING_LAYER", "seq"}};
            before_open = {"atfork_barrier=2"};
            set_up = {"load_hook=fork"};
            hold = {"background=call=WOX_Get_Max_Threads;cancel_state;end_child;await=thread_may_end", "await_load"};
            break;
        case Hold::walk: break;
        case Hold::dynamic_loader: {
            scene = &standard_scene.emplace();
            scene->put_file(std::string(WOX_FAKE_RUNTIME_DIR) + "/blocking/libvomp5.so", "x/y/lib/libvomp5.so");
            const fs::path fifo = scene->lib() / "libwox_loader_blocker.so";
            ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
            hold = {"background=" + first_call, "await_loader_busy"};
            release = {"unblock=" + fifo.string()};
            break;
        }
        case Hold::outside_the_loader:
            scene = &late_core_scene.emplace();
            set_up = {"handler=await"};
            hold = {"background=" + first_call, "await_handler", late_core_scene->reveal_core()};
            release = {"signal=release_fill"};
            break;
        case Hold::lookup:
            // A child whose load never ends is killed and reported.
            scene = &standard_scene.emplace();
            set_up = {"child_time_limit=60"};
            hold = {"hold_inside_a_lookup"};
            release = {"release_lookup"};
            break;
        case Hold::fork_handlers:
            scene = &standard_scene.emplace();
            before_open = {"atfork_calls=WOX_Get_Dynamic:WOX_Get_Max_Threads"};
            if (scenario.variant == Variant::back_end_loaded) hold = {"call=WOX_Set_Num_Threads"};
            break;
    }
    std::vector<std::string> child = {"call=WOX_Get_Cpu_Frequency"};
    const fs::path own_library = scene ? scene->root() / "other/libwox_loader_blocker.so" : fs::path();
    if (scenario.hold == Hold::lookup && scenario.variant == Variant::program_opens_globally) {
        scene->put_file(std::string(WOX_FAKE_RUNTIME_DIR) + "/blocking/libwox_loader_blocker.so",
                        "other/libwox_loader_blocker.so");
        child = {"call_in_thread=WOX_Get_Max_Threads:awaited", "preload=" + own_library.string(), "join_caller",
                 "call=WOX_Get_Cpu_Frequency"};
    } else if (scenario.hold == Hold::lookup) {
        child = {std::string("call_in_thread=WOX_Get_Max_Threads:") +
                     (scenario.variant == Variant::binding_while_awaited ? "binding" : "next_dlopen"),
                 "call=WOX_Get_Cpu_Frequency", "join_caller"};
    }
    if (scenario.variant == Variant::grandchild) child.insert(child.begin(), "fork=call=WOX_Get_Cpu_Frequency");
    if (scenario.variant == Variant::child_thread_opening) {
        // A library whose open blocks on a FIFO, opened by the child's own
        // thread; the child's first open (through the program's dlopen)
        // opens the FIFO first.
        scene->put_file(std::string(WOX_FAKE_RUNTIME_DIR) + "/blocking/libvomp5.so", "other/libopened.so");
        const fs::path fifo = scene->root() / "other/libwox_loader_blocker.so";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        child = {"open_in_thread=" + (scene->root() / "other/libopened.so").string(), "await_loader_busy",
                 "unblock_at_dlopen=" + fifo.string(), "call=WOX_Get_Cpu_Frequency", "join_opener"};
    }
    std::vector<std::string> steps = set_up;
    if (scenario.hold == Hold::forking_thread) {
        steps.push_back("call=WOX_Get_Max_Threads");
    } else {
        if (scenario.start == Start::in_a_prepare_handler)
            steps.push_back("atfork_prepare_runs=" + joined(hold));
        else
            steps.insert(steps.end(), hold.begin(), hold.end());
        steps.push_back("fork=" + joined(child));
        steps.insert(steps.end(), release.begin(), release.end());
        if (scenario.hold != Hold::fork_handlers) steps.insert(steps.end(), {"signal=thread_may_end", "join_background"});
    }
    environment.emplace("LD_LIBRARY_PATH", scene->path().string());
    Launch launch{scene->bin() / "wox_loader_scenario", before_open, environment, {}, {}, kNoTimeLimit};
    launch.steps.push_back("open=" + scene->library());
    launch.steps.insert(launch.steps.end(), steps.begin(), steps.end());
    if (scenario.variant == Variant::wipe_on_fork_refused) {
        launch.steps.insert(launch.steps.begin(), launch.program.string());
        launch.program = WOX_REFUSE_WIPE_ON_FORK;
    }
    Outcome outcome = scene->run(launch);
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.describe();

    const int children = scenario.variant == Variant::grandchild ? 2 : 1;
    const Lines ended = scenario.variant == Variant::grandchild
                            ? Lines{std::string("child: fork: child exited ") +
                                        (scenario.child == Child::computes ? "0" : "2"),
                                    std::string("fork: child exited ") + (scenario.child == Child::computes ? "0" : "2")}
                            : Lines{std::string("fork: child exited ") + (scenario.child == Child::computes ? "0" : "2")};
    Lines seen_ended;
    for (const std::string& line : outcome.lines())
        if (line.find("fork: child exited") != std::string::npos && line.rfind("load hook", 0) != 0)
            seen_ended.push_back(line);
    const std::string computed = "call WOX_Get_Cpu_Frequency = 0 bits=0000000000000000";
    switch (scenario.hold) {
        case Hold::forking_thread:
            EXPECT_EQ(outcome.with_prefix("child: "), (Lines{"call WOX_Get_Max_Threads = 0", "scenario: done"}))
                << outcome.describe();
            EXPECT_EQ(outcome.with_prefix("load hook: "), Lines{"child exited 0"}) << outcome.describe();
            return;
        case Hold::start_up_forking_at_once: {
            // The holder's child finished the fill, its cancellation state
            // restored.
            Lines children = outcome.with_prefix("child: ");
            std::sort(children.begin(), children.end());
            EXPECT_EQ(children, (Lines{"call WOX_Get_Max_Threads = 0", "cancel state = enabled"})) << outcome.describe();
            EXPECT_EQ(outcome.with_prefix("load hook: "), Lines{"child exited 0"}) << outcome.describe();
            EXPECT_EQ(outcome.count("cancel state = enabled"), 1) << outcome.describe();
            break;
        }
        case Hold::lookup: {
            const std::string thread_call = "child: thread call = 0, global scope mark at its start ";
            if (outcome.has_line(thread_call + "0"))
                GTEST_SKIP() << "this C library leaves no lookup mark on a stack a fork keeps";
            const Lines in_child = scenario.variant == Variant::program_opens_globally
                                       ? Lines{"child: preload " + in_scene(*scene, own_library) + ": ok",
                                               thread_call + "1", "child: " + computed}
                                       : Lines{"child: " + computed, thread_call + "1"};
            Lines expected = {"open: ok"};
            expected.insert(expected.end(), in_child.begin(), in_child.end());
            expected.insert(expected.end(), {"fork: child exited 0", "scenario: done"});
            EXPECT_EQ(outcome.lines(), expected) << outcome.describe();
            return;
        }
        case Hold::fork_handlers:
            EXPECT_EQ(outcome.lines(),
                      (with_back_end_loaded(Lines{"open: ok", "atfork prepare: WOX_Get_Dynamic = 0",
                             "child: atfork child: WOX_Get_Max_Threads = 0", "child: " + computed,
                             "fork: child exited 0", "scenario: done"})))
                << outcome.describe();
            return;
        default: break;
    }
    EXPECT_EQ(seen_ended, ended) << outcome.describe();
    if (scenario.child == Child::computes) {
        EXPECT_EQ(outcome.count("child: " + computed), 1) << outcome.describe();
        if (children == 2) EXPECT_EQ(outcome.count("grandchild: " + computed), 1) << outcome.describe();
        EXPECT_EQ(outcome.count(kLoaderUnusable), 0) << outcome.describe();
    } else {
        EXPECT_EQ(outcome.count(kLoaderUnusable), children) << outcome.describe();
        EXPECT_EQ(outcome.count(strip(cannot_load("libwox_core.so.2"))), children) << outcome.describe();
    }
    // The parent's fill went on once released.
    EXPECT_EQ(outcome.count("call WOX_Get_Max_Threads = 0"), 1) << outcome.describe();
}

INSTANTIATE_TEST_SUITE_P(Table, ForkScenarios, ::testing::ValuesIn(fork_scenarios::table()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace loader_test
