// The fork scenarios both libraries must pass, each run by two runners: the
// entry library filling a slot over the stand-in back ends
// (tests/loader/test_exit_and_lock.cpp) and the back end's core opening a
// provider over the gated provider (tests/backend/test_provider_choice.cpp).
// A runner sets each scenario up its own way; what the child must do is the
// same for both.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace fork_scenarios {

// Where the thread that holds the library's lock is when the fork comes.
enum class Hold {
    // Inside a library's start-up code; it leaves once the fork waited a
    // while (Release::during_the_wait) or once the fork is over.
    start_up,
    // Inside the dynamic loader's open, the object half mapped.
    dynamic_loader,
    // Holding the lock outside the dynamic loader.
    outside_the_loader,
    // The forking thread holds the lock itself, inside a library's start-up
    // code.
    forking_thread,
    // No other thread: the forking thread makes its first call from fork
    // handlers of the program's, registered before the library's.
    fork_handlers,
    // Inside a walk of the loaded objects that the library makes, the
    // loader's list locked meanwhile (the entry library makes none where
    // the C library searches its objects without a lock).
    walk,
    // Inside a library's start-up code, where it forks too while the
    // forking thread forks: each fork waits for the other in a prepare
    // handler of the program's that runs after the libraries' own (the
    // holder's child computes).
    start_up_forking_at_once,
    // Inside a lookup of the dynamic loader's global scope (the program's
    // own, as a lazy binding makes), holding none of the libraries' locks.
    // The child's first thread gets its stack, which keeps the loader's mark
    // of a thread inside a lookup, and makes a first call while the child's
    // main thread makes the first load, whose open grows the global scope
    // and so waits for that mark.
    lookup,
};

// When the holding thread starts: before the fork, or from a prepare
// handler of the program's that holds the fork until the thread is held.
enum class Start { before_the_fork, in_a_prepare_handler };

// When the holding thread may go on: during the fork's wait, once the fork
// has begun; or after the fork, blocked until then (the fork stops waiting
// for it); or, working all the while (using processor time), a second and
// a half after the fork began, longer than a fork once waited for anybody.
enum class Release { during_the_wait, after_the_fork, working_past_a_second };

// What else happens.
enum class Variant {
    plain,
    // The kernel refuses MADV_WIPEONFORK (the child mark falls back to the
    // process id).
    wipe_on_fork_refused,
    // Before it computes, the child forks a grandchild, which computes first.
    grandchild,
    // While the child computes, a thread of its own is inside the dynamic
    // loader opening a library (then closes it).
    child_thread_opening,
    // The back end is loaded before the fork (by a first call), so that
    // calls from fork handlers that run after the libraries' own need locks
    // the fork holds then.
    back_end_loaded,
    // The child's thread (Hold::lookup) makes a lazy binding of its own once
    // the open waits for its mark, before its first call: the binding
    // overwrites the open's request to be woken.
    binding_while_awaited,
    // The child's main thread opens a library of its own RTLD_GLOBAL (the
    // first open of the child that grows the global scope), and the child's
    // thread (Hold::lookup) makes the first call once that open waits for
    // its mark: the first call's open waits for the loader's lock.
    program_opens_globally,
};

// What the child (and a grandchild) does: its calls compute, or its first
// call fails as a load does, with the message on the stopped open and the
// exit status 2.
enum class Child { computes, fails_cleanly };

struct Scenario {
    const char* name;
    Hold hold;
    Start start;
    Release release;
    Variant variant;
    Child child;
};

inline void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

inline const std::vector<Scenario>& table() {
    using enum Hold;
    using enum Start;
    using enum Release;
    using enum Variant;
    using enum Child;
    static const std::vector<Scenario> rows = {
        {"WaitsForTheOtherThreadsOpen", start_up, before_the_fork, during_the_wait, plain, computes},
        {"WaitRunsOutInsideTheDynamicLoader", dynamic_loader, before_the_fork, after_the_fork, plain, fails_cleanly},
        {"WaitRunsOutInAStartUpFunction", start_up, before_the_fork, after_the_fork, plain, fails_cleanly},
        {"WaitRunsOutOutsideTheDynamicLoader", outside_the_loader, before_the_fork, after_the_fork, plain, computes},
        {"StartedInAPrepareHandlerInsideTheDynamicLoader", dynamic_loader, in_a_prepare_handler, after_the_fork,
         plain, fails_cleanly},
        {"StartedInAPrepareHandlerInAStartUpFunction", start_up, in_a_prepare_handler, after_the_fork, plain,
         fails_cleanly},
        {"StartedInAPrepareHandlerOutsideTheDynamicLoader", outside_the_loader, in_a_prepare_handler, after_the_fork,
         plain, computes},
        {"ForkedByTheHolder", forking_thread, before_the_fork, after_the_fork, plain, computes},
        {"FirstCallsFromForkHandlers", fork_handlers, before_the_fork, after_the_fork, plain, computes},
        {"CallsFromForkHandlersWithTheBackEndLoaded", fork_handlers, before_the_fork, after_the_fork, back_end_loaded,
         computes},
        {"WipeOnForkRefusedInAStartUpFunction", start_up, in_a_prepare_handler, after_the_fork, wipe_on_fork_refused,
         fails_cleanly},
        {"WipeOnForkRefusedOutsideTheDynamicLoader", outside_the_loader, in_a_prepare_handler, after_the_fork,
         wipe_on_fork_refused, computes},
        {"ChildThreadOpeningALibrary", outside_the_loader, before_the_fork, after_the_fork, child_thread_opening,
         computes},
        {"GrandchildAfterAStopOutsideTheDynamicLoader", outside_the_loader, before_the_fork, after_the_fork,
         grandchild, computes},
        {"GrandchildAfterAStopInAStartUpFunction", start_up, before_the_fork, after_the_fork, grandchild,
         fails_cleanly},
        {"WaitsForAStartUpFunctionWorkingPastASecond", start_up, before_the_fork, working_past_a_second, plain,
         computes},
        {"WaitsForAWalkWorkingPastASecondAndTheChildsThreadOpensALibrary", walk, before_the_fork,
         working_past_a_second, child_thread_opening, computes},
        {"WaitRunsOutInsideAWalk", walk, before_the_fork, after_the_fork, plain, fails_cleanly},
        {"TwoForksAtOnceOneInAStartUpFunction", start_up_forking_at_once, before_the_fork, after_the_fork, plain,
         fails_cleanly},
        {"ChildThreadOnTheStackOfAThreadInsideALookup", lookup, before_the_fork, after_the_fork, plain, computes},
        {"ChildThreadOnTheStackOfAThreadInsideALookupBindsLazily", lookup, before_the_fork, after_the_fork,
         binding_while_awaited, computes},
        {"ChildThreadOnTheStackOfAThreadInsideALookupWhileTheProgramOpensALibrary", lookup, before_the_fork,
         after_the_fork, program_opens_globally, computes},
    };
    return rows;
}

// The message on an open a fork left the dynamic loader unable to make.
inline const std::string kLoaderUnusable =
    "ORVIK Tavrel ERROR: the process was forked while another thread was opening a library, which left the "
    "dynamic loader unable to open more.";

}  // namespace fork_scenarios
