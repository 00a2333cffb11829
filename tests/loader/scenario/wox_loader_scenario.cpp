// Scenario program of the loader tests. It opens the dispatch library with
// dlopen and runs the steps named on its command line, one after the other,
// printing one line per result on standard output:
//
//   wox_loader_scenario step[=argument] ...
//
// It defines dlopen itself, so every library the runtime opens or probes
// passes through here and can be printed ("watch" step); the tests read the
// attempts in order instead of tracing system calls.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <climits>
#include <cinttypes>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <atomic>
#include <mutex>
#include <chrono>
#include <thread>
#include <vector>

#include "lookup_hold.h"
#include "wox_record.h"

namespace {

bool watching = false;
void* runtime_handle = nullptr;
wox_record* last_call = nullptr;  // the stand-ins' shared record
std::atomic<volatile int*> lock_word{nullptr};  // as the lock hands it back, on any thread
// Looked up when the library is opened: dlsym waits while another thread
// is inside dlopen, as a fill may be when a step takes or releases the lock.
volatile int* (*lock_function)() = nullptr;
int (*unlock_function)() = nullptr;
std::string runtime_file;           // absolute, for reading its symbol table
// "child: " in a forked child. Other threads read it while a fork is
// written in the child, so it is atomic.
std::atomic<const char*> line_prefix{""};

// One line per call, written by one stream call, so that lines of other
// threads never split it (a thread may be cancelled while it prints, so the
// stream is never locked across calls here).
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string line = line_prefix.load();
    const size_t start = line.size();
    line.resize(start + static_cast<size_t>(std::max(length, 0)) + 1);
    std::vsnprintf(line.data() + start, line.size() - start, format, arguments);
    va_end(arguments);
    line.back() = '\n';
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

// A forked child starts with a copy of the parent's stream buffer, which
// another thread of the parent may have been filling: it is dropped, so
// that the child prints only its own lines, after "child: " (a grandchild:
// "grandchild: "). Once per process: a child handler of the program's may
// have called it first.
std::atomic<bool> forked_child{false};
pid_t prefixed_process = 0;
void become_child() {
    if (getpid() == prefixed_process) return;
    prefixed_process = getpid();
    __fpurge(stdout);
    line_prefix = forked_child ? "grandchild: " : "child: ";
    forked_child = true;
}

[[noreturn]] void fail(const char* what, const char* detail) {
    say("scenario error: %s %s", what, detail ? detail : "");
    std::exit(99);
}

// Waits, polling each millisecond, for another thread to make done() true.
// No bound of its own: a step that never comes is a hang, which the test's
// time limit catches. `what` names it for a reader of the code.
template <typename Done>
void wait_until(Done done, const char*) {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Blocks until done(value), for a thread that holds the library's lock or
// is inside its load while a fork waits: a fork waits for such a thread
// while it uses processor time, as even a polling one does, and judges a
// blocked one stalled. Whoever changes `value` notifies.
template <typename T, typename Done>
void block_until(std::atomic<T>& value, Done done) {
    for (T seen = value.load(); !done(seen); seen = value.load()) value.wait(seen);
}

void await_event(std::atomic<bool>& event) {
    block_until(event, [](bool set) { return set; });
}

// Events that one thread signals and another awaits ("signal=NAME",
// "await=NAME"): a fixed set of flags, so that no lock is ever held across a
// fork.
constexpr const char* kEventNames[] = {"fill_entered", "release_fill", "hold_taken",
                                       "release_hold", "filler_done",  "thread_may_end"};
std::atomic<bool> events[std::size(kEventNames)];

std::atomic<bool>& event(const char* name) {
    for (size_t index = 0; index < std::size(kEventNames); ++index)
        if (std::strcmp(kEventNames[index], name) == 0) return events[index];
    fail("unknown event", name);
}

template <typename F>
F runtime_function(const char* name) {
    if (!runtime_handle) fail("library not open before", name);
    void* symbol = dlsym(runtime_handle, name);
    if (!symbol) fail("missing export", name);
    F function;
    static_assert(sizeof function == sizeof symbol);
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

// The file that holds an address, or "null".
std::string where(void* address) {
    if (!address) return "null";
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname) return "unknown";
    return info.dli_fname;
}

// ------------------------------------------------------------ entries
// The entries a scenario may call, by result kind.
enum class Kind { Int, Double, VoidInt };
struct EntryKind {
    const char* name;
    Kind kind;
};
constexpr EntryKind kEntries[] = {
    {"WOX_Get_Max_Threads", Kind::Int},     {"WOX_Get_Dynamic", Kind::Int},
    {"WOX_Get_Cpu_Frequency", Kind::Double}, {"dsecnd_", Kind::Double},
    {"WOX_Set_Num_Threads", Kind::VoidInt},
};

// The entries' addresses, looked up when the library is opened: dlsym
// waits while another thread is inside dlopen, as a forked child's own
// thread may be.
void* entry_addresses[std::size(kEntries)];

void look_up_entries() {
    for (size_t index = 0; index < std::size(kEntries); ++index)
        entry_addresses[index] = dlsym(runtime_handle, kEntries[index].name);
}

template <typename F>
F entry_function(size_t index) {
    if (!entry_addresses[index]) fail("missing export", kEntries[index].name);
    F function;
    std::memcpy(&function, &entry_addresses[index], sizeof function);
    return function;
}

std::string call_entry(const char* name) {
    for (size_t index = 0; index < std::size(kEntries); ++index) {
        const EntryKind& entry = kEntries[index];
        if (std::strcmp(entry.name, name) != 0) continue;
        char text[96];
        switch (entry.kind) {
            case Kind::Int: {
                int result = entry_function<int (*)()>(index)();
                std::snprintf(text, sizeof text, "%d", result);
                break;
            }
            case Kind::Double: {
                double result = entry_function<double (*)()>(index)();
                uint64_t bits;
                std::memcpy(&bits, &result, sizeof bits);
                std::snprintf(text, sizeof text, "%g bits=%016" PRIx64, result, bits);
                break;
            }
            case Kind::VoidInt:
                entry_function<void (*)(int)>(index)(3);
                std::snprintf(text, sizeof text, "returned");
                break;
        }
        return text;
    }
    fail("unknown entry", name);
}

// ------------------------------------------------------------ exit handlers
int handler_result = 0;
int handler_depth = 0;
bool nested_done = false;
std::string nested_entry;

int counting_handler(int code) {
    say("handler(%d)", code);
    return handler_result;
}

// Calls an entry whose slot is still empty from inside the handler, that is
// while a failing resolution holds the lock; on its first call only.
int nested_handler(int code) {
    say("handler(%d) depth %d", code, handler_depth);
    if (!nested_done) {
        nested_done = true;
        ++handler_depth;
        std::string result = call_entry(nested_entry.c_str());
        say("nested %s = %s", nested_entry.c_str(), result.c_str());
        --handler_depth;
    }
    return handler_result;
}

// Calls an entry on each of its calls, except those made while it already
// runs: under a failing first call it runs twice, once under the lock and,
// for an entry that ends in the exit service, once after the lock is released.
int each_handler(int code) {
    say("handler(%d) depth %d", code, handler_depth);
    if (handler_depth == 0) {
        ++handler_depth;
        std::string result = call_entry(nested_entry.c_str());
        say("handler: %s = %s", nested_entry.c_str(), result.c_str());
        --handler_depth;
    }
    return handler_result;
}

// Starts another thread that calls an entry while this handler runs under
// the lock; that thread must wait for the lock, not fail.
std::thread spawned;
std::atomic<bool> spawned_done{false};
std::string spawned_result;
int spawning_handler(int code) {
    say("handler(%d)", code);
    if (!spawned.joinable() && !spawned_done) {
        spawned = std::thread([] {
            spawned_result = call_entry(nested_entry.c_str());
            spawned_done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        say("spawned: %s", spawned_done ? "done under the lock" : "waiting");
    }
    return handler_result;
}

// Sleeps 300 ms (a cancellation point) inside the handler, which a failing
// first call runs under the lock.
std::atomic<bool> handler_entered{false};
int pausing_handler(int code) {
    say("handler(%d)", code);
    handler_entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return handler_result;
}

// On a thread other than the main one (the setter's own first call may
// fail and call it there), the first time: signals that it runs and waits,
// under the lock, for the event "release_fill".
std::atomic<bool> awaited_once{false};
int awaiting_handler(int code) {
    say("handler(%d)", code);
    if (gettid() != getpid() && !awaited_once.exchange(true)) {
        handler_entered = true;
        await_event(event("release_fill"));
    }
    return handler_result;
}

// Ends the calling thread, unless it is the main one.
int thread_ending_handler(int code) {
    say("handler(%d)", code);
    if (gettid() != getpid()) pthread_exit(nullptr);
    return handler_result;
}

std::string atexit_entry;
void atexit_caller() {
    say("atexit: calling %s", atexit_entry.c_str());
    std::string result = call_entry(atexit_entry.c_str());
    say("atexit: %s = %s", atexit_entry.c_str(), result.c_str());
}
void atexit_marker() { say("atexit: ran"); }

// ------------------------------------------------------------ hidden buffers
// Reads a NUL-terminated buffer of the runtime that is not exported, through
// the library file's symbol table.
void peek(const char* variable) {
    void* anchor = dlsym(runtime_handle, "wox_sdl_load_function");
    Dl_info info{};
    if (!anchor || dladdr(anchor, &info) == 0) fail("cannot locate the library", variable);
    int fd = open(runtime_file.c_str(), O_RDONLY);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) fail("cannot open", runtime_file.c_str());
    void* map = mmap(nullptr, status.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) fail("cannot map", runtime_file.c_str());
    const auto* bytes = static_cast<const unsigned char*>(map);
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes);
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes + header->e_shoff);
    std::string mangled = "_ZN3wox" + std::to_string(std::strlen(variable)) + variable + "E";
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_SYMTAB) continue;
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes + sections[i].sh_offset);
        const char* names = reinterpret_cast<const char*>(bytes + sections[sections[i].sh_link].sh_offset);
        size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        for (size_t s = 0; s < count; ++s) {
            if (mangled != names + symbols[s].st_name) continue;
            const char* buffer = static_cast<const char*>(info.dli_fbase) + symbols[s].st_value;
            size_t length = strnlen(buffer, symbols[s].st_size);
            say("peek %s = %zu [%.*s]", variable, length, static_cast<int>(length), buffer);
            munmap(map, status.st_size);
            return;
        }
    }
    munmap(map, status.st_size);
    say("peek %s = unavailable", variable);
}

// ------------------------------------------------------------ loaded objects
int print_loaded(dl_phdr_info* info, size_t, void*) {
    const char* path = info->dlpi_name;
    if (!path || !*path) return 0;
    const char* base = std::strrchr(path, '/');
    base = base ? base + 1 : path;
    bool backend = std::strncmp(base, "libwox_", 7) == 0 && std::strncmp(base, "libwox_rt.", 10) != 0 &&
                   std::strncmp(base, "libwox_test_record", 18) != 0;
    bool runtime = std::strstr(base, "gomp") || std::strstr(base, "pgmp") || std::strstr(base, "vomp") ||
                   std::strstr(base, "libksu");
    if (backend || runtime) say("loaded: %s", path);
    return 0;
}

// ------------------------------------------------------------ races
int to_int(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 0)); }
void run_step(const char* step);

// "race=VARIABLE:step": the first time the runtime reads VARIABLE, which it
// does inside a layer choice between its test of the code and its store,
// another thread runs the step to its end (see getenv below).
std::string race_variable;
std::string race_step;
std::atomic<bool> race_armed{false};

void run_race(const char* name) {
    if (!race_armed.load() || race_variable != name || !race_armed.exchange(false)) return;
    std::thread([] { run_step(race_step.c_str()); }).join();
}

// "storm=N": N threads released together; a quarter set the threading
// layer, a quarter the interface layer, a quarter make a first call and a
// quarter ask for the interface code (as the data-fitting entries do,
// without the lock). Their results are printed after all have ended.
void storm(int count) {
    auto set_threading = runtime_function<int (*)(int)>("WOX_Set_Threading_Layer");
    auto set_interface = runtime_function<int (*)(int)>("WOX_Set_Interface_Layer");
    auto interface = runtime_function<int (*)()>("wox_determine_interface_layer");
    auto first_call = runtime_function<int (*)()>("WOX_Get_Max_Threads");
    std::atomic<int> ready{0};
    std::vector<std::string> results(static_cast<size_t>(count));
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < count) std::this_thread::yield();
            std::string& result = results[static_cast<size_t>(i)];
            const bool odd_group = i / 4 % 2 != 0;
            if (i % 4 == 0) {
                const int code = odd_group ? 4 : 1;
                result = "set_threading(" + std::to_string(code) + ") = " + std::to_string(set_threading(code));
            } else if (i % 4 == 1) {
                const int code = odd_group ? 3 : 1;
                result = "set_interface(" + std::to_string(code) + ") = " + std::to_string(set_interface(code));
            } else if (i % 4 == 2) {
                result = "call = " + std::to_string(first_call());
            } else {
                result = "interface = " + std::to_string(interface());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& result : results) say("storm %s", result.c_str());
}

// ------------------------------------------------------------ fork
// "child_time_limit=SECONDS": a forked child still running that long after
// its parent began to wait for it hangs; it is killed and reported so.
int child_time_limit = 0;  // seconds; 0: none (the test's own time limit)

// How a forked child ended.
std::string child_outcome(pid_t child) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(child_time_limit);
    for (;;) {
        const pid_t ended = waitpid(child, &status, child_time_limit > 0 ? WNOHANG : 0);
        if (ended == child) break;
        if (ended < 0 && errno != EINTR) return "lost";
        if (ended == 0 && std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return "hung, killed after " + std::to_string(child_time_limit) + " s";
        }
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? "exited " + std::to_string(WEXITSTATUS(status))
                             : "killed by signal " + std::to_string(WTERMSIG(status));
}

// "load_hook=hold|fork|backend_lock|run:STEPS": what the threading-layer
// stand-in of fake/hook does from its start-up code, that is inside a slot
// fill. "hold" keeps the fill (and so the lock) busy until a fork has begun
// (a prepare handler registered there, after the dispatch library's, runs
// before the library's wait), so that the fork's wait always meets it; "run" runs
// the steps (separated by ';') there; "fork" forks there, the
// child going on with the load and the later steps, the parent waiting for
// it first; "backend_lock" acts as a back end with a lock of its own that its
// fork handlers take: it registers them (after the dispatch library's, so
// its prepare handler runs first), waits until a fork on another thread has
// taken that lock, then needs the lock itself.
enum class LoadHook { none, hold, fork, backend_lock, run };
LoadHook load_hook = LoadHook::none;
std::string load_hook_steps;
void run_steps(const std::string& steps);
enum LoadState : int { not_started, in_progress, over };
std::atomic<int> load_state{not_started};

std::mutex backend_lock;
std::atomic<int> backend_forks_prepared{0};
void backend_prepare_fork() {
    backend_lock.lock();
    ++backend_forks_prepared;
}
void backend_after_fork() { backend_lock.unlock(); }

std::atomic<bool> fork_begun{false};
void note_fork_begun() { fork_begun = true; }

// Some work between two looks at an event: a millisecond or so.
void work_a_while() {
    volatile double sum = 0;
    for (int i = 0; i < 200000; ++i) sum = sum + i * 0.5;
}

void hook_during_load() {
    load_state = in_progress;
    if (load_hook == LoadHook::backend_lock) {
        pthread_atfork(backend_prepare_fork, backend_after_fork, backend_after_fork);
        wait_until([] { return backend_forks_prepared != 0; }, "no fork took the back end's lock");
        const std::lock_guard<std::mutex> start_up(backend_lock);
    } else if (load_hook == LoadHook::hold) {
        pthread_atfork(note_fork_begun, nullptr, nullptr);
        wait_until([] { return fork_begun.load(); }, "no fork began");
    } else if (load_hook == LoadHook::run) {
        run_steps(load_hook_steps);
    } else if (load_hook == LoadHook::fork) {
        const pid_t child = fork();
        if (child < 0) fail("fork failed", "");
        if (child == 0) {
            become_child();
        } else {
            say("load hook: child %s", child_outcome(child).c_str());
        }
    }
    load_state = over;
}

// The pipe a "fork" step's child reports the load hook's state on. A child
// handler registered before any other sends it, before a handler of the
// program's may end the child; only the forking thread's fork reports.
thread_local int load_state_report = -1;
void report_load_state_in_child() {
    if (load_state_report < 0) return;
    const char state = static_cast<char>(load_state.load());
    (void)!write(load_state_report, &state, 1);
    close(load_state_report);
    load_state_report = -1;
}

// "fork=step;step...": the child runs the steps and ends; the parent says
// how far the load hook had come at the fork (as the child's copy tells:
// the parent's own may have moved on before the parent reads it), then how
// the child ended.
void fork_running(const std::string& steps) {
    std::fflush(stdout);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) fail("pipe failed", "");
    load_state_report = report[1];
    const pid_t child = fork();
    if (child < 0) fail("fork failed", "");
    if (child == 0) {
        close(report[0]);
        become_child();
        run_steps(steps);
        std::fflush(stdout);
        _exit(0);
    }
    load_state_report = -1;
    close(report[1]);
    char state = not_started;
    while (read(report[0], &state, 1) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (state != not_started) say("fork: load %s", state == in_progress ? "in progress" : "over");
    say("fork: child %s", child_outcome(child).c_str());
}

// "background=step;step...": another thread runs the steps; several may
// run at once. "join_background" waits for all of them, "cancel_background"
// cancels the last one started. Never destroyed: a child that ends with exit
// must not destroy the parent's threads, which it copied as joinable.
std::vector<std::thread>& backgrounds = *new std::vector<std::thread>;

// "atfork_calls=PREPARE:CHILD": fork handlers of the program's own that make
// a first call of entry PREPARE (none when empty) before each fork and of
// CHILD in the child. Registered before the library is opened, they run
// after its prepare handler and before its child handler; so do those below.
std::string atfork_prepare_entry;
std::string atfork_child_entry;
void atfork_calls(const std::string& pair) {
    const size_t split = pair.find(':');
    atfork_prepare_entry = pair.substr(0, split);
    atfork_child_entry = pair.substr(split + 1);
    pthread_atfork(
        [] {
            if (atfork_prepare_entry.empty()) return;
            say("atfork prepare: %s = %s", atfork_prepare_entry.c_str(), call_entry(atfork_prepare_entry.c_str()).c_str());
        },
        nullptr,
        [] {
            become_child();
            say("atfork child: %s = %s", atfork_child_entry.c_str(), call_entry(atfork_child_entry.c_str()).c_str());
        });
}

// "atfork_lock": the program holds the exported lock across each fork, taking
// it in its prepare handler and releasing it in its parent and child handlers.
void atfork_lock() {
    pthread_atfork([] { lock_function(); }, [] { unlock_function(); }, [] { unlock_function(); });
}

// "atfork_barrier=N": each fork waits in the prepare handler until N forks
// have reached it, so that N threads fork at once, each after the library's
// prepare handler.
std::atomic<int> forks_at_barrier{0};
int barrier_size = 0;
void atfork_barrier(int size) {
    barrier_size = size;
    pthread_atfork(
        [] {
            ++forks_at_barrier;
            forks_at_barrier.notify_all();
            block_until(forks_at_barrier, [](int forks) { return forks >= barrier_size; });
        },
        nullptr, nullptr);
}

// "cancel_state": this thread's cancellation state, read without changing it.
void print_cancel_state() {
    int state = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &state);
    pthread_setcancelstate(state, nullptr);
    say("cancel state = %s", state == PTHREAD_CANCEL_ENABLE ? "enabled" : "disabled");
}

// "unblock=FIFO": opens for writing, and closes, a FIFO that the dynamic
// loader is waiting to read as a library (it then finds the file too short).
void unblock(const char* fifo) {
    int fd = -1;
    wait_until([&] { return (fd = open(fifo, O_WRONLY | O_NONBLOCK)) >= 0; }, "nothing reads the FIFO");
    close(fd);
}

// "signal_forks=N": this thread takes and releases the exported lock over
// and over while another thread sends it N signals whose handler forks (the
// child ends at once), so that forks land at every point of the lock's
// hand-over, between taking the lock and noting its holder included.
std::atomic<int> signal_forks_done{0};
void fork_from_signal(int) {
    const int saved_errno = errno;
    const pid_t child = fork();
    if (child == 0) _exit(0);
    if (child > 0) waitpid(child, nullptr, 0);
    ++signal_forks_done;
    errno = saved_errno;
}

void signal_forks(int count) {
    auto lock = lock_function;
    auto unlock = unlock_function;
    struct sigaction action {};
    action.sa_handler = fork_from_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);
    std::atomic<bool> sending{true};
    const pthread_t target = pthread_self();
    std::thread sender([&] {
        for (int sent = 0; sent < count; ++sent) {
            const int before = signal_forks_done.load();
            pthread_kill(target, SIGUSR1);
            while (signal_forks_done.load() == before) std::this_thread::yield();
        }
        sending = false;
    });
    while (sending) {
        lock();
        unlock();
    }
    sender.join();
    say("signal forks: %d", signal_forks_done.load());
}

// The C library's dlopen, past this program's own.
void* real_dlopen(const char* file, int mode) {
    using Open = void* (*)(const char*, int);
    static Open real = [] {
        void* symbol = dlsym(RTLD_NEXT, "dlopen");
        Open function;
        std::memcpy(&function, &symbol, sizeof function);
        return function;
    }();
    return real(file, mode);
}

// The dynamic loader's state, looked up before any thread starts: a lookup
// waits for the loader's lock, which a thread blocked in an open holds.
// Looked up, not referred to: a reference from the program would make a
// copy of it that the dynamic loader never updates.
const r_debug* const dynamic_loader_state = static_cast<const r_debug*>(dlsym(RTLD_DEFAULT, "_r_debug"));

// "unblock_at_dlopen=FIFO": the next dlopen (not a probe) first unblocks
// the FIFO (see unblock).
std::atomic<std::string*> unblock_at_dlopen{nullptr};

// "open_in_thread=PATH": a thread of its own opens PATH and closes it again
// (a child's own thread, whose open and close the libraries must not take
// for one a fork stopped); "join_opener" waits for it, unblocking first a
// FIFO that no dlopen unblocked.
std::thread opener;
void open_in_thread(const std::string& path) {
    opener = std::thread([path] {
        if (void* handle = real_dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) dlclose(handle);
    });
}

// "hold_inside_a_lookup": a thread of its own held inside a lookup of the
// dynamic loader's global scope (lookup_hold.h), the loader's lock held
// meanwhile, until "release_lookup".
pthread_t lookup_looker;
bool looker_held = false;

// "call_in_thread=ENTRY:WHEN": a thread of its own, made now, calls ENTRY
// (an int entry), as a first call that waits for the one loading does.
// Until then it spins, calling nothing: a lazy binding would clear the
// global scope mark its stack may have kept from a thread the parent had
// inside a lookup at the fork. WHEN: "next_dlopen", as soon as the next
// dlopen (not a probe) of any thread begins; "binding", the same, but
// where the thread started marked, once the open waits for its mark it
// first makes a lazy binding of its own (a function the program calls
// nowhere else), which overwrites the open's request to be woken;
// "awaited", once an open waits for its mark. "join_caller" lets it call
// (a thread never waited for), waits for it and says its result and the
// mark it started with.
enum class CallerStart { next_dlopen, binding, awaited };
pthread_t caller;
int (*caller_entry)() = nullptr;
CallerStart caller_start = CallerStart::next_dlopen;
std::atomic<bool> caller_armed{false}, caller_released{false};
std::atomic<int> caller_mark{-1};
int caller_result = -1;

constexpr int kMarkAwaited = 2;  // the mark of a thread an open waits for

void* call_when_started(void*) {
    caller_mark = global_scope_flag_of_this_thread();
    if (caller_start == CallerStart::awaited) {
        while (global_scope_flag_of_this_thread() != kMarkAwaited && !caller_released.load()) __builtin_ia32_pause();
    } else {
        while (!caller_released.load()) __builtin_ia32_pause();
    }
    if (caller_start == CallerStart::binding && caller_mark == 1) {
        while (global_scope_flag_of_this_thread() != kMarkAwaited) __builtin_ia32_pause();
        (void)getppid();
    }
    caller_result = caller_entry();
    return nullptr;
}

void call_in_thread(const std::string& argument) {
    const size_t split = argument.find(':');
    const std::string name = argument.substr(0, split), when = split == std::string::npos ? "" : argument.substr(split + 1);
    if (when == "next_dlopen") caller_start = CallerStart::next_dlopen;
    else if (when == "binding") caller_start = CallerStart::binding;
    else if (when == "awaited") caller_start = CallerStart::awaited;
    else fail("unknown start of the calling thread", argument.c_str());
    for (size_t index = 0; index < std::size(kEntries); ++index)
        if (name == kEntries[index].name && kEntries[index].kind == Kind::Int)
            caller_entry = entry_function<int (*)()>(index);
    if (!caller_entry) fail("no int entry", name.c_str());
    caller_released = false;
    caller_armed = caller_start != CallerStart::awaited;
    if (pthread_create(&caller, nullptr, call_when_started, nullptr) != 0) fail("no thread for", name.c_str());
    // Its mark read before any open can wait for it.
    while (caller_mark.load() < 0) std::this_thread::yield();
}

// "atfork_prepare_runs=STEPS": a prepare handler of the program's, run
// before the library's when registered after the library was opened, that
// runs the steps (separated by ';') before the first fork.
std::string atfork_prepare_steps;
void atfork_prepare_runs(const std::string& steps) {
    atfork_prepare_steps = steps;
    pthread_atfork(
        [] {
            std::string steps;
            steps.swap(atfork_prepare_steps);
            if (!steps.empty()) run_steps(steps);
        },
        nullptr, nullptr);
}

// ------------------------------------------------------------ steps

void run_step(const char* step) {
    const char* equals = std::strchr(step, '=');
    std::string verb = equals ? std::string(step, equals) : std::string(step);
    const char* argument = equals ? equals + 1 : "";

    if (verb == "open") {
        runtime_handle = dlopen(argument, RTLD_NOW | RTLD_LOCAL);
        if (!runtime_handle) fail("open failed", dlerror());
        // The file as the loader found it: a plain name may have been found
        // through the library path.
        Dl_info info{};
        void* anchor = dlsym(runtime_handle, "wox_sdl_load_function");
        const char* file = anchor && dladdr(anchor, &info) && info.dli_fname ? info.dli_fname : argument;
        char resolved[PATH_MAX];
        runtime_file = realpath(file, resolved) ? resolved : file;
        look_up_entries();
        lock_function = runtime_function<volatile int* (*)()>("wox_sdl_lock");
        unlock_function = runtime_function<int (*)()>("wox_sdl_unlock");
        say("open: ok");
    } else if (verb == "preload") {
        void* handle = dlopen(argument, RTLD_NOW | RTLD_GLOBAL);
        say("preload %s: %s", argument, handle ? "ok" : "failed");
    } else if (verb == "watch") {
        watching = to_int(argument) != 0;
    } else if (verb == "chdir") {
        if (chdir(argument) != 0) fail("chdir failed", argument);
    } else if (verb == "rmdir") {
        if (rmdir(argument) != 0) fail("rmdir failed", argument);
    } else if (verb == "secure") {
        say("secure = %lu", getauxval(AT_SECURE));
    } else if (verb == "race") {
        std::string pair = argument;
        size_t split = pair.find(':');
        race_variable = pair.substr(0, split);
        race_step = pair.substr(split + 1);
        race_armed = true;
    } else if (verb == "load_hook") {
        if (std::strncmp(argument, "run:", 4) == 0) {
            load_hook = LoadHook::run;
            load_hook_steps = argument + 4;
        } else if (std::strcmp(argument, "hold") == 0)
            load_hook = LoadHook::hold;
        else if (std::strcmp(argument, "fork") == 0)
            load_hook = LoadHook::fork;
        else if (std::strcmp(argument, "backend_lock") == 0)
            load_hook = LoadHook::backend_lock;
        else
            fail("unknown load hook", argument);
    } else if (verb == "background") {
        backgrounds.emplace_back([steps = std::string(argument)] { run_steps(steps); });
    } else if (verb == "join_background") {
        for (std::thread& background : backgrounds) background.join();
        backgrounds.clear();
    } else if (verb == "cancel_background") {
        if (backgrounds.empty()) fail("no background step to cancel", "");
        pthread_cancel(backgrounds.back().native_handle());
        backgrounds.back().join();
        backgrounds.pop_back();
        say("background: cancelled");
    } else if (verb == "signal") {
        event(argument) = true;
        event(argument).notify_all();
    } else if (verb == "await") {
        await_event(event(argument));
    } else if (verb == "work_until") {
        // Works (uses processor time) until the event, as a long load does.
        std::atomic<bool>& awaited = event(argument);
        while (!awaited.load()) work_a_while();
    } else if (verb == "note_forks") {
        // A prepare handler registered now runs before the library's.
        pthread_atfork(note_fork_begun, nullptr, nullptr);
    } else if (verb == "signal_after_fork_began") {
        // "NAME:MICROSECONDS": signals NAME that long after a fork began
        // (note_forks), at the least.
        std::string pair = argument;
        const size_t split = pair.find(':');
        wait_until([] { return fork_begun.load(); }, "no fork began");
        std::this_thread::sleep_for(std::chrono::microseconds(std::stol(pair.substr(split + 1))));
        std::atomic<bool>& signalled = event(pair.substr(0, split).c_str());
        signalled = true;
        signalled.notify_all();
    } else if (verb == "await_loader_busy") {
        const r_debug* state = dynamic_loader_state;
        if (!state) fail("no _r_debug", "");
        wait_until([&] { return __atomic_load_n(&state->r_state, __ATOMIC_RELAXED) != r_debug::RT_CONSISTENT; },
                   "the dynamic loader never got busy");
    } else if (verb == "unblock") {
        unblock(argument);
    } else if (verb == "unblock_at_dlopen") {
        unblock_at_dlopen = new std::string(argument);
    } else if (verb == "open_in_thread") {
        open_in_thread(argument);
    } else if (verb == "join_opener") {
        // A FIFO no dlopen unblocked would leave the opener waiting.
        if (std::string* fifo = unblock_at_dlopen.exchange(nullptr)) unblock(fifo->c_str());
        opener.join();
    } else if (verb == "hold_inside_a_lookup") {
        lookup_looker = hold_a_thread_inside_a_lookup();
        looker_held = true;
    } else if (verb == "release_lookup") {
        if (!looker_held) fail("no thread held inside a lookup", "");
        release_the_thread_inside_a_lookup(lookup_looker);
        looker_held = false;
    } else if (verb == "call_in_thread") {
        call_in_thread(argument);
    } else if (verb == "join_caller") {
        caller_released = true;
        pthread_join(caller, nullptr);
        say("thread call = %d, global scope mark at its start %d", caller_result, caller_mark.load());
    } else if (verb == "child_time_limit") {
        child_time_limit = to_int(argument);
    } else if (verb == "atfork_prepare_runs") {
        atfork_prepare_runs(argument);
    } else if (verb == "end_child") {
        // A child forked by a thread other than the main one ends here, not
        // by that thread's return (which ThreadSanitizer does not survive).
        if (forked_child) {
            std::fflush(stdout);
            _exit(0);
        }
    } else if (verb == "cancel_state") {
        print_cancel_state();
    } else if (verb == "atfork_lock") {
        atfork_lock();
    } else if (verb == "atfork_barrier") {
        atfork_barrier(to_int(argument));
    } else if (verb == "await_handler") {
        wait_until([] { return handler_entered.load(); }, "the handler never ran");
    } else if (verb == "atfork_calls") {
        atfork_calls(argument);
    } else if (verb == "signal_forks") {
        signal_forks(to_int(argument));
    } else if (verb == "await_load") {
        wait_until([] { return load_state.load() != not_started; }, "the load hook never ran");
    } else if (verb == "fork") {
        fork_running(argument);
    } else if (verb == "storm") {
        storm(to_int(argument));
    } else if (verb == "setenv") {
        std::string assignment = argument;
        size_t split = assignment.find('=');
        setenv(assignment.substr(0, split).c_str(), assignment.substr(split + 1).c_str(), 1);
    } else if (verb == "rename") {
        std::string pair = argument;
        size_t split = pair.find(':');
        if (std::rename(pair.substr(0, split).c_str(), pair.substr(split + 1).c_str()) != 0)
            fail("rename failed", argument);
    } else if (verb == "alarm") {
        alarm(static_cast<unsigned>(to_int(argument)));
    } else if (verb == "handler") {
        auto set_handler = runtime_function<void (*)(int (*)(int))>("WOX_Set_Exit_Handler");
        if (std::strcmp(argument, "count") == 0) {
            set_handler(counting_handler);
        } else if (std::strcmp(argument, "null") == 0) {
            set_handler(nullptr);
        } else if (std::strncmp(argument, "each:", 5) == 0) {
            nested_entry = argument + 5;
            set_handler(each_handler);
        } else if (std::strncmp(argument, "nested:", 7) == 0) {
            nested_entry = argument + 7;
            set_handler(nested_handler);
        } else if (std::strcmp(argument, "pause") == 0) {
            set_handler(pausing_handler);
        } else if (std::strcmp(argument, "await") == 0) {
            set_handler(awaiting_handler);
        } else if (std::strcmp(argument, "end_thread") == 0) {
            set_handler(thread_ending_handler);
        } else if (std::strncmp(argument, "spawn:", 6) == 0) {
            nested_entry = argument + 6;
            set_handler(spawning_handler);
        } else {
            fail("unknown handler", argument);
        }
        say("set handler %s: returned", argument);
    } else if (verb == "handler_returns") {
        handler_result = to_int(argument);
    } else if (verb == "call") {
        std::string result = call_entry(argument);
        say("call %s = %s", argument, result.c_str());
    } else if (verb == "resolve") {
        void* address = runtime_function<void* (*)(const char*)>("wox_sdl_load_function")(argument);
        say("resolve %s = %s", argument, where(address).c_str());
    } else if (verb == "sycl") {
        std::string pair = argument;
        size_t split = pair.find('@');
        std::string name = pair.substr(0, split);
        auto index = static_cast<uint32_t>(std::strtoul(pair.substr(split + 1).c_str(), nullptr, 0));
        void* address =
            runtime_function<void* (*)(const char*, uint32_t)>("wox_sdl_load_sycl_function")(name.c_str(), index);
        say("sycl %s = %s", argument, where(address).c_str());
    } else if (verb == "cdft" || verb == "cdft_core") {
        const char* resolver = verb == "cdft" ? "wox_sdl_load_cdft_function" : "wox_sdl_load_cdft_core_function";
        void* address = runtime_function<void* (*)(const char*)>(resolver)(argument);
        say("%s %s = %s", verb.c_str(), argument, where(address).c_str());
    } else if (verb == "set_threading" || verb == "set_interface") {
        const char* setter = verb == "set_threading" ? "WOX_Set_Threading_Layer" : "WOX_Set_Interface_Layer";
        say("%s(%s) = %d", verb.c_str(), argument, runtime_function<int (*)(int)>(setter)(to_int(argument)));
    } else if (verb == "set_threading_ref" || verb == "set_interface_ref") {
        const char* setter = verb == "set_threading_ref" ? "wox_set_threading_layer" : "wox_set_interface_layer";
        // The value sits between two guard words: only 32 bits may be read.
        int words[3] = {0x7eadbeef, to_int(argument), 0x7eadbeef};
        say("%s(%s) = %d", verb.c_str(), argument, runtime_function<int (*)(const int*)>(setter)(&words[1]));
    } else if (verb == "get_threading") {
        say("threading = %d", runtime_function<int (*)()>("wox_sdl_get_threading_layer")());
    } else if (verb == "interface") {
        say("interface = %d", runtime_function<int (*)()>("wox_determine_interface_layer")());
    } else if (verb == "exit_service") {
        int result = runtime_function<int (*)(int)>("wox_serv_iface_exit")(to_int(argument));
        say("exit_service(%s) = %d", argument, result);
    } else if (verb == "lock") {
        volatile int* word = lock_function();
        lock_word = word;
        say("lock: word %d", word ? *word : -1);
    } else if (verb == "unlock") {
        int result = unlock_function();
        say("unlock = %d", result);
    } else if (verb == "word") {
        if (!lock_word) fail("no lock call before", step);
        say("lock word = %d", __atomic_load_n(lock_word.load(), __ATOMIC_RELAXED));
    } else if (verb == "store_word") {
        if (!lock_word) fail("no lock call before", step);
        __atomic_store_n(lock_word.load(), to_int(argument), __ATOMIC_RELEASE);
    } else if (verb == "peek") {
        peek(argument);
    } else if (verb == "loaded") {
        dl_iterate_phdr(print_loaded, nullptr);
    } else if (verb == "join") {
        if (spawned.joinable()) spawned.join();
        say("spawned %s = %s", nested_entry.c_str(), spawned_result.c_str());
    } else if (verb == "atexit_marker") {
        std::atexit(atexit_marker);
    } else if (verb == "atexit_call") {
        atexit_entry = argument;
        std::atexit(atexit_caller);
    } else if (verb == "unflushed") {
        std::fputs(argument, stdout);  // left in the stream's buffer
    } else if (verb == "reply") {
        last_call->reply_rax = static_cast<uint64_t>(to_int(argument));
    } else if (verb == "last_call") {
        say("last call: %s", last_call->name ? last_call->name : "none");
    } else {
        fail("unknown step", step);
    }
}

void run_steps(const std::string& steps) {
    for (size_t at = 0; at <= steps.size();) {
        const size_t end = std::min(steps.find(';', at), steps.size());
        run_step(steps.substr(at, end - at).c_str());
        at = end + 1;
    }
}

}  // namespace

// Every dlopen of the process, the runtime's included, comes here first.
extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
    if (!(mode & RTLD_NOLOAD)) {
        if (std::string* fifo = unblock_at_dlopen.exchange(nullptr)) unblock(fifo->c_str());
        if (caller_armed.exchange(false)) caller_released = true;
    }
    void* handle = real_dlopen(file, mode);
    if (watching) {
        if (mode & RTLD_NOLOAD)
            say("probe: %s %s", file ? file : "(null)", handle ? "present" : "absent");
        else
            say("dlopen: %s %s", file ? file : "(null)", handle ? "ok" : "fail");
        if (!(mode & RTLD_NOLOAD) && mode != (RTLD_LAZY | RTLD_GLOBAL))
            say("dlopen mode: %s 0x%x", file ? file : "(null)", static_cast<unsigned>(mode));
    }
    return handle;
}

// Every getenv of the process, the runtime's included, comes here first.
extern "C" __attribute__((visibility("default"))) char* getenv(const char* name) {
    char* value = nullptr;
    const size_t length = std::strlen(name);
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') {
            value = *entry + length + 1;
            break;
        }
    }
    run_race(name);
    return value;
}

// Asked by LeakSanitizer, in sanitizer builds, when the process ends: a
// forked child has the heap memory of the parent's other threads but not
// their stacks, which hold the only pointers to it.
extern "C" __attribute__((visibility("default"))) int __lsan_is_turned_off() { return forked_child ? 1 : 0; }

// The threading-layer stand-in of fake/hook calls this from its start-up code.
extern "C" __attribute__((visibility("default"))) void wox_scenario_load_hook() { hook_during_load(); }

int main(int argc, char** argv) {
    // The recording library is shared with the stand-ins, so a reply set
    // here is what their thunks return. They need it as a library of
    // theirs, not in the global scope, which so first grows, as in a
    // program linked with the library, at the library's first load.
    void* record = dlopen(WOX_RECORD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!record) fail("cannot open", WOX_RECORD_LIBRARY);
    last_call = static_cast<wox_record*>(dlsym(record, "wox_last_call"));
    if (!last_call) fail("no record in", WOX_RECORD_LIBRARY);
    pthread_atfork(nullptr, nullptr, report_load_state_in_child);
    for (int i = 1; i < argc; ++i) run_step(argv[i]);
    say("scenario: done");
    return 0;
}
