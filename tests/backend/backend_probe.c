/* One call through the entry library into the back end, in a process of
 * its own, for the tests that judge what the process prints and its exit
 * status (failed loads end it). argv[1] names the action:
 *   ddot            ddot_ of two 3-vectors (32-bit integers): "ddot 32"
 *   ddot64          ddot_64_ of the same
 *   ddot-handler    ddot_ twice and LAPACKE_dgesv once under an exit handler
 *                   that returns
 *   ddot-version    ddot_, then the version string
 *   local PATH      ddot_ of the entry library at PATH opened RTLD_LOCAL
 *   daxpby          daxpby_, which the reference provider lacks and the back
 *                   end computes: "daxpby 3"
 *   isamin-nan      isamin_ of (3, NaN, 1, 2): "isamin-nan 2", the NaN's
 *                   position, wherever the back end computes it
 *   dgemmt64        dgemmt_64_ of a 1x1 product, which the provider-faults
 *                   fixture's system provider lacks with the dgemm_ it would
 *                   be computed from: "dgemmt64 2"
 *   unserved        WOX_SET_PROGRESS, a support function no back end routine serves
 *   support         every support function the back end answers
 *   xerbla          xerbla_ for DGEMM's first argument
 *   threads-of LIBRARY GETTER
 *                   ddot_, then the threads WOX_Get_Max_Threads reports and
 *                   those GETTER, an int function of LIBRARY (loaded by
 *                   then), answers, before and after WOX_Set_Num_Threads(2):
 *                   "threads 8, own 8", "after 2: threads 2, own 2"
 *   descriptor N    after a ddot_, the core's resolution of a thunk
 *                   descriptor of family N for fftwf_malloc, reported as
 *                   corrupt_descriptor: "descriptor of family N: resolved"
 *   fork-while-opening GATE START RELEASE AFTER [LIBRARY CHILD-GATE]
 *                   a thread's first ddot_ waits at GATE (a FIFO, see
 *                   gate.h) while the back end opens its provider (where:
 *                   see gated_provider.c and loader_gate_audit.c); the
 *                   program forks then, and the child calls ddot_ and
 *                   asks for the provider's threads: "child ddot 32, 4
 *                   threads, status 0". START: "before-fork" (the thread
 *                   starts before the fork, which finds the back end
 *                   loaded) or "in-prepare" (a fork handler of the
 *                   program's own starts it and holds the fork until it is
 *                   at the gate: the back end is loaded during the fork).
 *                   RELEASE: "during-fork" (a third thread opens the gate
 *                   once the fork has begun), "past-a-second" (the same,
 *                   a second and a half after the fork began) or
 *                   "after-fork" (the parent opens it once fork
 *                   returned). AFTER: what the child does first
 *                   (run_child): "plain", "grandchild" or "child-opens"
 *                   LIBRARY at CHILD-GATE. Built as the walk probe, with
 *                   WOX_TEST_WALK_GATE set, the gate is in the first walk
 *                   of the loaded objects that visits the library
 *                   WOX_TEST_WALK_GATE_FILE names (dl_iterate_phdr below)
 *   fork-at-once-with-start-up
 *                   a thread's first ddot_ opens the provider, whose
 *                   start-up code forks (WOX_TEST_FORK_IN_START_UP) while
 *                   the program forks too, each fork waiting for the other
 *                   in a prepare handler of the program's that runs after
 *                   the libraries' (fork_barrier.c): "start-up: child
 *                   status 0" for the holder's child, which computes,
 *                   "child ddot 32, 4 threads, status 0" or a failure for
 *                   the other
 *   fork-calling-in-handlers [loaded]
 *                   the program forks with fork handlers of its own that
 *                   make the process's first call (prepare) and a call in
 *                   the child: "prepare handler ddot 32", "child handler
 *                   ddot 32", "child ddot 32, 4 threads, status 0"; after
 *                   "loaded", the back end is loaded first, and the
 *                   prepare handler, which runs after the libraries', also
 *                   allocates and sets the thread count
 *   fork-at-random MICROSECONDS FIRST THREADS
 *                   threads make the process's first calls (one thread:
 *                   FIRST, "ddot" or "fft", an FFTW3 plan; more: ddot_
 *                   and LAPACKE_dgesv in turn, one a plan); the program forks
 *                   that long after starting them, and the child calls
 *                   ddot_: "child ddot 32, status 0"; after a single first
 *                   ddot_, the child also makes a plan: "child ddot 32,
 *                   plan made, status 0"
 *   fork-inside-a-lookup AFTER [LIBRARY]
 *                   a thread of the program's own is held inside a lookup
 *                   of the dynamic loader's global scope (lookup_hold.h)
 *                   while the program forks; the child's thread, made on
 *                   that thread's stack, makes a first call while the
 *                   child's main thread makes the first load (whose open
 *                   grows the global scope), then the child computes:
 *                   "child's thread: first call returned N, global scope
 *                   mark at its start 1", "child ddot 32, 4 threads,
 *                   status 0"; a child that has not ended after 60 s is
 *                   killed: "child hung, killed after 60 s". AFTER:
 *                   "plain"; "binding": the child's thread first makes a
 *                   lazy binding once the open waits for its mark; "opens
 *                   LIBRARY": the child's main thread first opens LIBRARY
 *                   RTLD_GLOBAL ("child's own open of a library: ok"),
 *                   and its thread makes the first call once that open
 *                   waits for its mark
 *   fork-storm WIDTH DEPTH LIBRARY
 *                   nested fork storms: threads make first calls (ddot_,
 *                   LAPACKE_dgesv) while the process forks WIDTH children
 *                   at moments spread over their work; each child does the
 *                   same, DEPTH levels deep, then computes; a child at the
 *                   last level makes the first calls with a thread that
 *                   opens and closes LIBRARY. "storm: N forks, every child
 *                   computed", or a line for each child that did not
 *   free-block, realloc-block
 *                   the C library's free() or realloc() of a WOX_malloc
 *                   block, then a malloc block given to WOX_realloc: the
 *                   C library must stop the program at the first step */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <math.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "fork_barrier.h"
#include "gate.h"
#include "lookup_hold.h"
#include "wox_fftw3.h"
#include "wox_rt_service.h"
#include "wox_rt_support.h"

double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
double ddot_64_(const int64_t* n, const double* x, const int64_t* incx, const double* y, const int64_t* incy);
void daxpby_(const int* n, const double* a, const double* x, const int* incx, const double* b, double* y,
             const int* incy);
int isamin_(const int* n, const float* x, const int* incx);
void dgemmt_64_(const char* uplo, const char* transa, const char* transb, const int64_t* n, const int64_t* k,
                const double* alpha, const double* a, const int64_t* lda, const double* b, const int64_t* ldb,
                const double* beta, double* c, const int64_t* ldc, size_t, size_t, size_t);
void xerbla_(const char* name, const int* info, size_t length);
int LAPACKE_dgesv(int layout, int n, int nrhs, double* a, int lda, int* ipiv, double* b, int ldb);
void* WOX_SET_PROGRESS(void* progress);

static const double x[3] = {1, 2, 3}, y[3] = {4, 5, 6};
static const int three = 3, one = 1;

static double dot(void) { return ddot_(&three, x, &one, y, &one); }

static int handler_calls;
static int returning_handler(int code) {
    (void)code;
    ++handler_calls;
    return 0;
}

static int support(void) {
    WOX_Set_Exit_Handler(returning_handler);
    WOX_Set_Exit_Handler(NULL);
    int buffers = 0;
    void* block = WOX_malloc(100, 64);
    int64_t bytes = WOX_Mem_Stat(&buffers);
    block = WOX_realloc(block, 200);
    void* zeros = WOX_calloc(4, 8, 32);
    WOX_free(zeros);
    WOX_free(block);
    int64_t peak = WOX_Peak_Mem_Usage(0);
    WOX_Set_Num_Threads(1);
    int threads = WOX_Get_Max_Threads();
    char version[256];
    WOX_Get_Version_String(version, sizeof version);
    uint64_t clocks = 0;
    WOX_Get_Cpu_Clocks(&clocks);
    double seconds = dsecnd_() + second_(), frequencies =
        WOX_Get_Cpu_Frequency() + WOX_Get_Max_Cpu_Frequency() + WOX_Get_Clocks_Frequency();
    printf("support functions answered: %lld bytes in %d blocks, peak %lld, %d threads, %s, clocks %s, "
           "timers %s, frequencies %s\n",
           (long long)bytes, buffers, (long long)peak, threads, version, clocks ? "moving" : "still",
           seconds >= 0 ? "read" : "negative", frequencies > 0 ? "positive" : "not positive");
    return handler_calls == 0 ? 0 : 1;
}

/* The threads a fork scenario starts live until the fork is over in the
 * parent, which then joins them: a thread that ended before the fork would
 * be one that the child has on record but can never join (a thread
 * sanitizer reports it as leaked when the child exits). No wait has a
 * bound of its own: a scenario that never comes is a hang, which the
 * test's own time limit catches. */
enum { kMostHelpers = 10 };

static sem_t fork_over;
static pthread_t helpers[kMostHelpers];
static int helper_count;

static void sleep_microseconds(long microseconds) {
    const struct timespec pause = {microseconds / 1000000, (microseconds % 1000000) * 1000};
    nanosleep(&pause, NULL);
}

static void wait_for(sem_t* semaphore) {
    while (sem_wait(semaphore) != 0) {
    }
}

static void start_helper(void* (*body)(void*), void* argument) {
    if (helper_count == 0) sem_init(&fork_over, 0, 0);
    if (helper_count < kMostHelpers && pthread_create(&helpers[helper_count], NULL, body, argument) == 0)
        ++helper_count;
}

static void* stay_until_fork_over(void) {
    wait_for(&fork_over);
    return NULL;
}

/* In the parent, once fork returned. */
static void end_helpers(void) {
    for (int i = 0; i < helper_count; ++i) sem_post(&fork_over);
    for (int i = 0; i < helper_count; ++i) pthread_join(helpers[i], NULL);
    helper_count = 0;
}

static void wait_at(const char* gate) {
    while (!gate_reached(gate)) sleep_microseconds(1000);
}

/* Opens a gate: its reader may still be on its way to the FIFO. */
static void open_gate_at(const char* gate) {
    for (;;) {
        int fifo = open(gate, O_WRONLY | O_NONBLOCK);
        if (fifo >= 0) {
            (void)!write(fifo, "x", 1);
            close(fifo);
            return;
        }
        sleep_microseconds(1000);
    }
}

static const char* gate_path;
static sem_t start_first_call;

static void* first_dot_when_started(void* unused) {
    (void)unused;
    wait_for(&start_first_call);
    dot();
    return stay_until_fork_over();
}

static atomic_int fork_begun;
static void note_fork_begun(void) { atomic_store(&fork_begun, 1); }

/* Opens the gate once a fork has begun (registered after the libraries',
 * the program's prepare handler runs before their wait, which so always
 * meets the held open and sees it end), at least `delay` microseconds
 * later. */
static void* open_gate_once_forking(void* delay) {
    while (!atomic_load(&fork_begun)) sleep_microseconds(1000);
    sleep_microseconds((long)(intptr_t)delay);
    open_gate_at(gate_path);
    return stay_until_fork_over();
}

static int start_in_prepare;

/* The program's own prepare handler, registered before the back end is
 * loaded: it lets the first call start and holds the fork until that call
 * waits at the gate. */
static void start_first_call_before_fork(void) {
    if (!start_in_prepare) return;
    start_in_prepare = 0;
    sem_post(&start_first_call);
    wait_at(gate_path);
}

/* A child of a multithreaded process leaves with _exit, also when a failed
 * call ends it (the exit service calls this handler): the work at exit,
 * such as a leak sanitizer's inspection of the threads, cannot be done in
 * a process that has lost its other threads. */
static int leave_child(int code) {
    fflush(stdout);
    _exit(code);
}

static void report_child(pid_t child) {
    int status = -1;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) printf("child ended by signal %d\n", WTERMSIG(status));
    else printf(", status %d\n", WEXITSTATUS(status));
}

/* "<who> ddot 32, 4 threads", then the end of the process. */
static void compute_and_leave(const char* who) {
    double result = dot();
    printf("%s ddot %g, %d threads", who, result, WOX_Get_Max_Threads());
    fflush(stdout);
    _exit(result == 32 ? 0 : 1);
}

static void make_a_plan(void) {
    fftw_complex* data = fftw_alloc_complex(16);
    fftw_plan plan = fftw_plan_dft_1d(16, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
    if (plan) fftw_destroy_plan(plan);
    fftw_free(data);
}

/* What a forked child does before it computes: "plain", nothing;
 * "grandchild", forks a child that computes first; "child-opens LIBRARY
 * GATE", has a thread of its own open and close LIBRARY, which the audit
 * module holds at GATE (loader_gate_audit.c), while it makes a plan (the
 * back end opens FFTW3 then) and computes: the child opens the gate 100 ms
 * after its own first call began. */
static const char* child_library;
static const char* child_gate;
static atomic_int child_calling;

static void* open_and_close_child_library(void* unused) {
    (void)unused;
    void* library = dlopen(child_library, RTLD_NOW | RTLD_LOCAL);
    if (library) dlclose(library);
    return NULL;
}

static void* open_child_gate_once_calling(void* unused) {
    (void)unused;
    while (!atomic_load(&child_calling)) sleep_microseconds(1000);
    sleep_microseconds(100000);
    open_gate_at(child_gate);
    return NULL;
}

static void run_child(const char* after) {
    WOX_Set_Exit_Handler(leave_child);
    if (strcmp(after, "grandchild") == 0) {
        fflush(stdout);
        pid_t grandchild = fork();
        if (grandchild == 0) compute_and_leave("grandchild");
        report_child(grandchild);
    } else if (strcmp(after, "child-opens") == 0) {
        /* The back end's own FFTW3 routines, and both threads, first: a
         * lookup, like making a thread, waits while another thread is
         * inside dlopen. The back end opens FFTW3 at their first call,
         * with no entry to fill before. */
        void* (*back_end_malloc)(size_t) = (void* (*)(size_t))wox_sdl_load_function("fftw_malloc");
        fftw_plan (*back_end_plan)(int, fftw_complex*, fftw_complex*, int, unsigned) =
            (fftw_plan(*)(int, fftw_complex*, fftw_complex*, int, unsigned))wox_sdl_load_function("fftw_plan_dft_1d");
        pthread_t opener, gate_opener;
        pthread_create(&gate_opener, NULL, open_child_gate_once_calling, NULL);
        pthread_create(&opener, NULL, open_and_close_child_library, NULL);
        wait_at(child_gate);
        atomic_store(&child_calling, 1);
        fftw_complex* data = back_end_malloc(16 * sizeof(fftw_complex));
        fftw_plan plan = back_end_plan(16, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
        if (plan) fftw_destroy_plan(plan);
        fftw_free(data);
        double result = dot();
        pthread_join(opener, NULL);
        pthread_join(gate_opener, NULL);
        printf("child ddot %g and a plan made while its own thread opened a library", result);
        fflush(stdout);
        _exit(result == 32 ? 0 : 1);
    }
    compute_and_leave("child");
}

/* A fork while another thread is opening a provider: the child must find
 * the back end usable (or fail cleanly where the fork stopped the other
 * thread inside the dynamic loader), not its lock held by a thread it does
 * not have. */
static int fork_while_opening(const char* gate, const char* start, const char* release, const char* after) {
    gate_path = gate;
    const int in_prepare = strcmp(start, "in-prepare") == 0, after_fork = strcmp(release, "after-fork") == 0;
    const long release_delay = strcmp(release, "past-a-second") == 0 ? 1500000 : 0;
    sem_init(&start_first_call, 0, 0);
    start_helper(first_dot_when_started, NULL);
    if (in_prepare) {
        start_in_prepare = 1;
        pthread_atfork(start_first_call_before_fork, NULL, NULL);
    } else {
        sem_post(&start_first_call);
        wait_at(gate_path);
    }
    if (!after_fork) {
        pthread_atfork(note_fork_begun, NULL, NULL);
        start_helper(open_gate_once_forking, (void*)(intptr_t)release_delay);
    }
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) run_child(after);
    if (after_fork) open_gate_at(gate_path);
    end_helpers();
    report_child(child);
    return 0;
}

/* A fork while a thread is inside a lookup of the global scope
 * (fork-inside-a-lookup). The child's first thread gets that thread's
 * stack, and with it the loader's mark of a thread inside a lookup; it
 * makes a first call (through a pointer: a lazy binding would clear the
 * mark) as soon as the child's main thread is inside the first load's
 * open, which grows the global scope and so waits for that mark: once the
 * open has added an object to the loader's list (after the last object
 * the program had, which the list keeps). Where the child's main thread
 * opens a library of its own RTLD_GLOBAL first ("opens"), the thread calls
 * once that open waits for its mark. */
enum { kChildTimeLimitSeconds = 60, kMarkAwaited = 2 };
static struct link_map* last_object;
static const char* own_library;
static atomic_int caller_may_call;
static atomic_int caller_mark = -1;
static int caller_result = -1, caller_binds;
static int (*volatile caller_entry)(void) = WOX_Get_Max_Threads;

static int open_under_way(void) {
    return __atomic_load_n(&last_object->l_next, __ATOMIC_ACQUIRE) != NULL || atomic_load(&caller_may_call);
}

static int mark_awaited(void) {
    return global_scope_flag_of_this_thread() == kMarkAwaited || atomic_load(&caller_may_call);
}

static void* call_while_an_open_waits(void* unused) {
    (void)unused;
    caller_mark = global_scope_flag_of_this_thread();
    while (!(own_library ? mark_awaited() : open_under_way())) __builtin_ia32_pause();
    if (caller_binds && caller_mark == 1) {
        /* The open now waits for the mark; a lazy binding overwrites its
         * request to be woken (getppid is called nowhere else). */
        while (!mark_awaited()) __builtin_ia32_pause();
        (void)getppid();
    }
    caller_result = caller_entry();
    return NULL;
}

static void first_load_beside_a_waiting_thread(void) {
    pthread_t caller;
    pthread_create(&caller, NULL, call_while_an_open_waits, NULL);
    while (atomic_load(&caller_mark) < 0) sched_yield(); /* read before any open can wait for it */
    if (own_library) {
        void* library = dlopen(own_library, RTLD_NOW | RTLD_GLOBAL);
        printf("child's own open of a library: %s\n", library ? "ok" : dlerror());
    }
    WOX_Set_Exit_Handler(leave_child);
    atomic_store(&caller_may_call, 1);
    pthread_join(caller, NULL);
    printf("child's thread: first call returned %d, global scope mark at its start %d\n", caller_result,
           atomic_load(&caller_mark));
    compute_and_leave("child");
}

/* report_child, killing a child that has not ended within the limit. */
static void report_child_within(pid_t child, int seconds) {
    for (long waited = 0;; waited += 10) {
        siginfo_t ended;
        memset(&ended, 0, sizeof ended);
        if (waitid(P_PID, (id_t)child, &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid == child) break;
        if (waited >= seconds * 1000L) {
            kill(child, SIGKILL);
            waitpid(child, NULL, 0);
            printf("child hung, killed after %d s\n", seconds);
            return;
        }
        sleep_microseconds(10000);
    }
    report_child(child);
}

static int fork_inside_a_lookup(const char* after, const char* library) {
    caller_binds = strcmp(after, "binding") == 0;
    if (strcmp(after, "opens") == 0) own_library = library;
    const struct r_debug* loader_state = dlsym(RTLD_DEFAULT, "_r_debug");
    if (!loader_state || !loader_state->r_map) return 1;
    for (last_object = loader_state->r_map; last_object->l_next;) last_object = last_object->l_next;
    pthread_t looker = hold_a_thread_inside_a_lookup();
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) first_load_beside_a_waiting_thread();
    release_the_thread_inside_a_lookup(looker);
    report_child_within(child, kChildTimeLimitSeconds);
    return 0;
}

/* Two forks at once: a thread's first ddot_, whose provider forks in its
 * start-up code, and the program's, once that fork waits at the barrier.
 * The holder's child goes on as the holder: it computes and ends. */
static pid_t probe_process;

static void* first_dot_forking_in_start_up(void* unused) {
    (void)unused;
    const double result = dot();
    if (getpid() != probe_process) {
        fflush(stdout);
        _exit(result == 32 ? 0 : 1);
    }
    return stay_until_fork_over();
}

static int fork_at_once_with_start_up(void) {
    probe_process = getpid();
    WOX_Set_Exit_Handler(leave_child);
    wox_test_fork_barrier(2);
    start_helper(first_dot_forking_in_start_up, NULL);
    while (wox_test_forks_at_barrier() < 1) sleep_microseconds(1000);
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) run_child("plain");
    end_helpers();
    report_child(child);
    return 0;
}

/* The forking thread's own first calls, from fork handlers of the
 * program's registered before the back end is loaded; or, after "loaded",
 * calls from a prepare handler that runs after the libraries' own
 * (fork_barrier.c), once the back end is loaded: they need its locks,
 * which the fork holds then (the memory record's, the provider lock). */
static void first_call_before_fork(void) { printf("prepare handler ddot %g\n", dot()); }
static void call_in_child_handler(void) { printf("child handler ddot %g\n", dot()); }

static void calls_under_the_forks_locks(void) {
    void* block = WOX_malloc(64, 64);
    WOX_free(block);
    WOX_Set_Num_Threads(WOX_Get_Max_Threads());
    first_call_before_fork();
}

static int fork_calling_in_handlers(int loaded) {
    if (loaded) {
        printf("before the fork ddot %g\n", dot());
        wox_test_call_in_late_prepare(calls_under_the_forks_locks);
        pthread_atfork(NULL, NULL, call_in_child_handler);
    } else {
        pthread_atfork(first_call_before_fork, NULL, call_in_child_handler);
    }
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) run_child("plain");
    report_child(child);
    return 0;
}

static void solve(void) {
    double a = 2, b = 4;
    int pivot = 0;
    LAPACKE_dgesv(102, 1, 1, &a, 1, &pivot, &b, 1);
}

static sem_t race_start;
static const char* opened_library;

/* The first call of one family: ddot_, LAPACKE_dgesv or an FFTW3 plan; or
 * (3) the program's own open and close of a library. */
static void* first_call(void* family) {
    wait_for(&race_start);
    switch ((int)(intptr_t)family) {
        case 0: dot(); break;
        case 1: solve(); break;
        case 2: make_a_plan(); break;
        default: {
            void* library = dlopen(opened_library, RTLD_NOW | RTLD_LOCAL);
            if (library) dlclose(library);
        }
    }
    return stay_until_fork_over();
}

/* The scenario: a fork at any moment of other threads' first
 * calls. One thread makes FIRST ("ddot" or "fft"); more threads make first
 * calls of ddot_ and LAPACKE_dgesv in turn, and one of them an FFTW3 plan
 * (FFTW3's planner is not to be called by two threads at once). The program
 * forks that many microseconds after starting them, and the child calls
 * ddot_: "child ddot 32, status 0"; after a single first ddot_, the child
 * also makes a plan: "child ddot 32, plan made, status 0" (not where
 * another thread may have been inside FFTW3's planner, which keeps state
 * of its own). */
static int fork_at_random(long microseconds, const char* first, int threads) {
    const int single_dot = threads == 1 && strcmp(first, "ddot") == 0;
    sem_init(&race_start, 0, 0);
    for (int i = 0; i < threads; ++i)
        start_helper(first_call, (void*)(intptr_t)(threads == 1 ? (strcmp(first, "fft") == 0 ? 2 : 0)
                                                   : i == 2 ? 2 : i % 2));
    for (int i = 0; i < threads; ++i) sem_post(&race_start);
    sleep_microseconds(microseconds);
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        WOX_Set_Exit_Handler(leave_child);
        double result = dot();
        printf("child ddot %g", result);
        if (single_dot) {
            make_a_plan();
            printf(", plan made");
        }
        fflush(stdout);
        _exit(result == 32 ? 0 : 1);
    }
    end_helpers();
    report_child(child);
    return 0;
}

/* A nested fork storm (fork-storm): one level, its children the next. The
 * threads of a level start together and live until its forks are over. A
 * process that forks no more also opens and closes a library on a thread
 * of its own: a fork that stopped a walk of the loaded objects would have
 * left it the loader's lock on its list held. (The program's own opens and
 * closes are left out of the levels that fork: the C library leaves that
 * lock held in the child of a fork during one of them.) */
/* Starts the first calls of ddot_ and LAPACKE_dgesv, and where asked the
 * open and close of the library, on threads of their own, together. */
static void start_storm_calls(int with_library) {
    const int families[] = {0, 1, 3};
    const int calls = with_library ? 3 : 2;
    sem_init(&race_start, 0, 0);
    for (int i = 0; i < calls; ++i) start_helper(first_call, (void*)(intptr_t)families[i]);
    for (int i = 0; i < calls; ++i) sem_post(&race_start);
}

/* Forks `width` children at moments 0 to 20 ms into the level's first
 * calls; false where a child, or one below it, did not compute. */
static int storm_level(int width, int depth, int level) {
    enum { kSpanMicroseconds = 20000, kMostWidth = 8 };
    start_storm_calls(0);
    pid_t children[kMostWidth];
    const unsigned seed = (unsigned)getpid() * 2654435761u;
    for (int child = 0; child < width && child < kMostWidth; ++child) {
        sleep_microseconds((long)((seed >> (child * 4)) % (kSpanMicroseconds / width)));
        fflush(stdout);
        children[child] = fork();
        if (children[child] != 0) continue;
        helper_count = 0; /* the parent's threads are not this process's */
        int below = 1;
        if (level + 1 < depth) {
            below = storm_level(width, depth, level + 1);
        } else {
            start_storm_calls(1);
            end_helpers();
        }
        const double result = dot();
        fflush(stdout);
        _exit(below && result == 32 ? 0 : 1);
    }
    end_helpers();
    int computed = 1;
    for (int child = 0; child < width && child < kMostWidth; ++child) {
        int status = -1;
        waitpid(children[child], &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
        computed = 0;
        printf("storm: a child at depth %d ended with %s %d\n", level + 1, WIFEXITED(status) ? "status" : "signal",
               WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    }
    return computed;
}

static int fork_storm(int width, int depth, const char* library) {
    opened_library = library;
    WOX_Set_Exit_Handler(leave_child);
    int forks = 0;
    for (int level = 0, count = 1; level < depth; ++level) forks += count *= width;
    if (storm_level(width, depth, 0)) printf("storm: %d forks, every child computed\n", forks);
    return 0;
}

/* The core resolving a descriptor (family byte, symbol, name) as a
 * thunk's lazy path hands it over. */
static int resolve_descriptor(int family) {
    printf("ddot %g\n", dot());
    void* core = dlopen("libwox_core.so.2", RTLD_LAZY | RTLD_NOLOAD);
    void* (*resolve)(void**, const unsigned char*) =
        core ? (void* (*)(void**, const unsigned char*))dlsym(core, "wox_backend_resolve_thunk") : NULL;
    if (!resolve) {
        printf("no core resolver: %s\n", dlerror());
        return 1;
    }
    static const char symbol_and_name[] = "fftwf_malloc\0corrupt_descriptor";
    unsigned char descriptor[1 + sizeof symbol_and_name];
    descriptor[0] = (unsigned char)family;
    memcpy(descriptor + 1, symbol_and_name, sizeof symbol_and_name);
    void* slot = NULL;
    void* address = resolve(&slot, descriptor);
    printf("descriptor of family %d: %s\n", family, address && slot == address ? "resolved" : "not resolved");
    return 0;
}

/* The C library's own release of a WOX_malloc block. */
static int release_by_the_c_library(int reallocate) {
    const size_t size = 4000;
    char* block = WOX_malloc(size, 64);
    memset(block, 1, size);
    int count = 0;
    long long bytes = WOX_Mem_Stat(&count);
    printf("allocated: %lld bytes in %d blocks\n", bytes, count);
    fflush(stdout);
    void* moved = reallocate ? realloc(block, 2 * size) : (free(block), NULL);
    bytes = WOX_Mem_Stat(&count);
    printf("%s returned: %lld bytes in %d blocks\n", reallocate ? "realloc()" : "free()", bytes, count);
    /* A block of the C library's at the released address, given to the back end. */
    void* other = malloc(100);
    if (other == block) other = WOX_realloc(other, 2 * size);
    free(other);
    free(moved);
    return 0;
}

static int threads_of(const char* library, const char* getter) {
    printf("ddot %g\n", dot());
    void* loaded = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    int (*own)(void) = loaded ? (int (*)(void))dlsym(loaded, getter) : NULL;
    if (!own) {
        printf("no %s in a loaded %s\n", getter, library);
        return 1;
    }
    printf("threads %d, own %d\n", WOX_Get_Max_Threads(), own());
    WOX_Set_Num_Threads(2);
    printf("after 2: threads %d, own %d\n", WOX_Get_Max_Threads(), own());
    return 0;
}

#ifdef WOX_PROBE_GATES_WALKS
/* The walks of the loaded objects, as the libraries make them: with
 * WOX_TEST_WALK_GATE set, the first walk that visits the library whose
 * file name ends in WOX_TEST_WALK_GATE_FILE waits at that gate there, the
 * loader's list locked meanwhile, as a long walk keeps it. Not
 * instrumented: a sanitizer's runtime walks the objects before it is ready
 * for instrumented code. */
#define NOT_INSTRUMENTED __attribute__((no_sanitize("address", "thread", "undefined")))
typedef int (*visit_function)(struct dl_phdr_info*, size_t, void*);
typedef int (*visit_function_walker)(visit_function, void*);
struct gated_walk {
    visit_function visit;
    void* data;
};
static atomic_int walk_gated;

NOT_INSTRUMENTED static int ends_with(const char* text, const char* end) {
    const size_t length = strlen(text), end_length = strlen(end);
    return length >= end_length && strcmp(text + length - end_length, end) == 0;
}

NOT_INSTRUMENTED static int visit_at_gate(struct dl_phdr_info* info, size_t size, void* data) {
    const struct gated_walk* walk = data;
    const char* file = getenv("WOX_TEST_WALK_GATE_FILE");
    if (file && info->dlpi_name && ends_with(info->dlpi_name, file) && !atomic_exchange(&walk_gated, 1))
        wait_at_gate(getenv("WOX_TEST_WALK_GATE"));
    return walk->visit(info, size, walk->data);
}

NOT_INSTRUMENTED int dl_iterate_phdr(visit_function visit, void* data) {
    static visit_function_walker real;
    if (!real) real = (visit_function_walker)dlsym(RTLD_NEXT, "dl_iterate_phdr");
    const char* gate = getenv("WOX_TEST_WALK_GATE");
    if (!gate || !*gate || atomic_load(&walk_gated)) return real(visit, data);
    struct gated_walk walk = {visit, data};
    return real(visit_at_gate, &walk);
}
#endif

int main(int argc, char** argv) {
    const char* action = argc > 1 ? argv[1] : "";
    if (strcmp(action, "ddot") == 0) {
        printf("ddot %g\n", dot());
    } else if (strcmp(action, "ddot64") == 0) {
        const int64_t n = 3, inc = 1;
        printf("ddot64 %g\n", ddot_64_(&n, x, &inc, y, &inc));
    } else if (strcmp(action, "ddot-handler") == 0) {
        WOX_Set_Exit_Handler(returning_handler);
        double first = dot(), second = dot();
        double a = 2, b = 4;
        int pivot = 0, info = LAPACKE_dgesv(102, 1, 1, &a, 1, &pivot, &b, 1);
        printf("ddot %g %g, dgesv %d, handler called %d times\n", first, second, info, handler_calls);
    } else if (strcmp(action, "ddot-version") == 0) {
        char version[512];
        printf("ddot %g\n", dot());
        WOX_Get_Version_String(version, sizeof version);
        printf("%s\n", version);
    } else if (strcmp(action, "local") == 0 && argc > 2) {
        void* library = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            printf("%s\n", dlerror());
            return 1;
        }
        double (*local_ddot)(const int*, const double*, const int*, const double*, const int*) =
            (double (*)(const int*, const double*, const int*, const double*, const int*))dlsym(library, "ddot_");
        printf("ddot %g\n", local_ddot(&three, x, &one, y, &one));
    } else if (strcmp(action, "daxpby") == 0) {
        const double a = 1, b = 1;
        double z[3] = {0, 0, 0};
        daxpby_(&three, &a, x, &one, &b, z, &one);
        printf("daxpby %g\n", z[2]);
    } else if (strcmp(action, "isamin-nan") == 0) {
        const float with_nan[4] = {3, NAN, 1, 2};
        const int four = 4;
        printf("isamin-nan %d\n", isamin_(&four, with_nan, &one));
    } else if (strcmp(action, "dgemmt64") == 0) {
        const int64_t size = 1;
        const double two = 2, zero = 0;
        double product = 0;
        dgemmt_64_("U", "N", "N", &size, &size, &two, x, &size, x, &size, &zero, &product, &size, 1, 1, 1);
        printf("dgemmt64 %g\n", product);
    } else if (strcmp(action, "unserved") == 0) {
        printf("progress setter returned %p\n", WOX_SET_PROGRESS(NULL));
    } else if (strcmp(action, "support") == 0) {
        return support();
    } else if (strcmp(action, "fork-while-opening") == 0 && argc > 5) {
        if (strcmp(argv[5], "child-opens") == 0 && argc > 7) {
            child_library = argv[6];
            child_gate = argv[7];
        }
        return fork_while_opening(argv[2], argv[3], argv[4], argv[5]);
    } else if (strcmp(action, "fork-inside-a-lookup") == 0 && argc > 2) {
        return fork_inside_a_lookup(argv[2], argc > 3 ? argv[3] : NULL);
    } else if (strcmp(action, "fork-storm") == 0 && argc > 4) {
        return fork_storm(atoi(argv[2]), atoi(argv[3]), argv[4]);
    } else if (strcmp(action, "fork-at-once-with-start-up") == 0) {
        return fork_at_once_with_start_up();
    } else if (strcmp(action, "fork-calling-in-handlers") == 0) {
        return fork_calling_in_handlers(argc > 2 && strcmp(argv[2], "loaded") == 0);
    } else if (strcmp(action, "fork-at-random") == 0 && argc > 4) {
        return fork_at_random(atol(argv[2]), argv[3], atoi(argv[4]));
    } else if (strcmp(action, "free-block") == 0 || strcmp(action, "realloc-block") == 0) {
        return release_by_the_c_library(action[0] == 'r');
    } else if (strcmp(action, "descriptor") == 0 && argc > 2) {
        return resolve_descriptor(atoi(argv[2]));
    } else if (strcmp(action, "threads-of") == 0 && argc > 3) {
        return threads_of(argv[2], argv[3]);
    } else if (strcmp(action, "xerbla") == 0) {
        const int info = 1;
        xerbla_("DGEMM ", &info, 6);
        printf("xerbla returned\n");
    } else {
        fprintf(stderr, "unknown action %s\n", action);
        return 3;
    }
    return 0;
}
