// Every generated entry, checked at the ABI through the recording back end:
// names and aliases, the back-end name resolved, every register and stack
// word the back end receives on the first (slow) and a later (fast) call, the
// result registers coming back, and the failure rules.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "abi_call.h"
#include "abi_support.h"
#include "adapter_kinds.h"
#include "entries_fixture.h"
#include "wox_record.h"
#include "wox_rt_service.h"

// ---------------------------------------------------------------- interposers
// The library calls the lock and the resolvers through their exported names,
// so these definitions in the executable take their place and count.
namespace wox_abi {
std::atomic<int> lock_calls{0};
std::atomic<int> resolver_calls{0};
std::atomic<int> layer_questions{0};

namespace {
std::mutex questions_mutex;
std::map<std::string, int> questions_by_caller;
}  // namespace

int layer_questions_from(const std::string& caller) {
    std::lock_guard<std::mutex> hold(questions_mutex);
    auto it = questions_by_caller.find(caller);
    return it == questions_by_caller.end() ? 0 : it->second;
}
}  // namespace wox_abi

namespace {
using wox_abi::lock_calls;
using wox_abi::resolver_calls;

template <typename F>
F next_definition(const char* name) {
    static_assert(sizeof(F) == sizeof(void*));
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) std::abort();
    F function;
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}
}  // namespace

extern "C" volatile int* wox_sdl_lock(void) {
    static auto real = next_definition<volatile int* (*)()>("wox_sdl_lock");
    lock_calls.fetch_add(1);
    return real();
}

extern "C" void* wox_sdl_load_function(const char* name) {
    static auto real = next_definition<void* (*)(const char*)>("wox_sdl_load_function");
    resolver_calls.fetch_add(1);
    return real(name);
}

extern "C" void* wox_sdl_load_sycl_function(const char* name, uint32_t index) {
    static auto real = next_definition<void* (*)(const char*, uint32_t)>("wox_sdl_load_sycl_function");
    resolver_calls.fetch_add(1);
    return real(name, index);
}

// Templates that need the interface layer without a filled slot ask it
// through the exported name: counted in all and by the calling entry (the
// loader's own calls land under other names).
extern "C" int wox_determine_interface_layer(void) {
    static auto real = next_definition<int (*)()>("wox_determine_interface_layer");
    wox_abi::layer_questions.fetch_add(1);
    Dl_info info{};
    if (dladdr(__builtin_return_address(0), &info) && info.dli_sname) {
        std::lock_guard<std::mutex> hold(wox_abi::questions_mutex);
        ++wox_abi::questions_by_caller[info.dli_sname];
    }
    return real();
}

namespace {

// ---------------------------------------------------------------- fixtures
using wox_test::EntryRow;
using wox_test::mix;
using wox_test::patterned_call;
using wox_test::QuietStdout;
using wox_test::set_reply;
using wox_test::split;
using wox_abi::entries;
using wox_abi::entry_address;
using wox_abi::rows_where;

// The rows of the templates that pass their argument words on (checked
// word by word here); other templates have ABI tests of their own.
const std::vector<EntryRow>& passing_entries() {
    static const std::vector<EntryRow> rows = rows_where([](const EntryRow& row) {
        return row.kind == "host" || row.kind == "fortran" || row.kind == "call";
    });
    return rows;
}

// The rows of every generated stub with a slot, whatever its template.
const std::vector<EntryRow>& slotted_entries() {
    static const std::vector<EntryRow> rows = rows_where([](const EntryRow& row) { return !row.slots.empty(); });
    return rows;
}

bool is_fortran(const EntryRow& row) { return row.kind == "fortran" || row.kind == "call"; }

bool is_call_form(const EntryRow& row) {
    bool appends_to_stack = !row.appended.empty() && row.words + static_cast<int>(row.appended.size()) > 6;
    bool widens_stack = !row.widened.empty() && row.words > 6;
    return row.kind == "call" || (row.kind == "fortran" && (appends_to_stack || widens_stack));
}

// What the back end must see as argument word `position` (1-based), given
// the words the caller set.
uint64_t expected_word(const EntryRow& row, const AbiCall& call, int position) {
    int appended_index = position - row.words - 1;
    if (is_fortran(row) && appended_index >= 0 &&
        appended_index < static_cast<int>(row.appended.size()))
        return std::stoull(row.appended[appended_index]);
    uint64_t word = position <= 6 ? call.gpr[position - 1] : call.stack[position - 7];
    if (std::find(row.widened.begin(), row.widened.end(), position) != row.widened.end())
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(word)));
    return word;
}

// One call through the entry, checked word by word.
void check_one_call(const EntryRow& row, void* function, uint64_t seed, const char* which) {
    SCOPED_TRACE(row.function + " (" + which + " call)");
    AbiCall call = patterned_call(function, seed);
    set_reply(seed);
    uint64_t calls_before = wox_last_call.calls;
    wox_abi_call(&call);

    ASSERT_EQ(wox_last_call.calls, calls_before + 1) << "back end not called exactly once";
    ASSERT_STREQ(wox_last_call.name, row.backend.c_str());

    for (int position = 1; position <= 6; ++position)
        EXPECT_EQ(wox_last_call.gpr[position - 1], expected_word(row, call, position))
            << "argument register " << position;
    EXPECT_EQ(wox_last_call.gpr[6], call.gpr[6]) << "%rax (vector count of variadic calls)";
    EXPECT_EQ(std::memcmp(wox_last_call.xmm, call.xmm, sizeof call.xmm), 0) << "xmm0-xmm7";

    EXPECT_EQ((wox_last_call.entry_rsp + 8) % 16, 0u) << "stack alignment at the back end";
    if (is_call_form(row)) {
        int stack_words = std::max(0, row.words + static_cast<int>(row.appended.size()) - 6);
        for (int position = 7; position < 7 + stack_words; ++position)
            EXPECT_EQ(wox_last_call.stack[position - 7], expected_word(row, call, position))
                << "stack argument word " << position;
    } else {
        // Tail transfer: the back end runs on the caller's own frame.
        EXPECT_EQ(wox_last_call.entry_rsp, call.rsp_before - 8) << "the stub left a frame";
        EXPECT_EQ(std::memcmp(wox_last_call.stack, call.stack, sizeof call.stack), 0)
            << "caller's stack words as the back end sees them";
    }

    EXPECT_EQ(std::memcmp(call.stack_after, call.stack, sizeof call.stack), 0)
        << "caller's stack words changed";
    EXPECT_EQ(call.rsp_after, call.rsp_before);
    EXPECT_EQ(std::memcmp(call.callee_saved_after, call.callee_saved, sizeof call.callee_saved), 0);
    EXPECT_EQ(call.ret_rax, wox_last_call.reply_rax);
    EXPECT_EQ(call.ret_rdx, wox_last_call.reply_rdx);
    EXPECT_EQ(std::memcmp(call.ret_xmm0, wox_last_call.reply_xmm0, 16), 0);
    EXPECT_EQ(std::memcmp(call.ret_xmm1, wox_last_call.reply_xmm1, 16), 0);
}

// The stand-in set on the library path: "recording-full" records every
// back-end name, "recording-empty" exports none of them.
bool backend_is(const char* which) {
    const char* path = std::getenv("LD_LIBRARY_PATH");
    if (!path) return false;
    std::string suffix = std::string("/") + which;
    std::string value = path;
    return value.size() >= suffix.size() && value.compare(value.size() - suffix.size(), suffix.size(), suffix) == 0;
}

#define REQUIRE_BACKEND(which)                                               \
    if (!backend_is(which)) GTEST_SKIP() << "runs with the " which " stand-ins"

std::atomic<int> handler_calls{0};
std::atomic<int> handler_last_code{0};
int returning_handler(int code) {
    handler_calls.fetch_add(1);
    handler_last_code = code;
    return 0;
}

// ---------------------------------------------------------------- names
TEST(EntryNames, TablesAreNotEmpty) { EXPECT_GT(entries().size(), 0u); }

TEST(EntryNames, LibraryExportsExactlyTheListedNames) {
    std::set<std::string> expected;
    {
        std::ifstream in(WOX_EXPORTS_TXT);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty()) expected.insert(line);
    }
    std::string command = std::string("nm -D --defined-only --format=posix '") + WOX_LIBRARY_PATH + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string name = split(line, ' ')[0];
        exported.insert(name);
    }
    ASSERT_EQ(pclose(pipe), 0);
    std::vector<std::string> missing, extra;
    for (auto& name : expected)
        if (!exported.count(name)) missing.push_back(name);
    for (auto& name : exported)
        if (!expected.count(name)) extra.push_back(name);
    EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first: " << missing.front();
    EXPECT_TRUE(extra.empty()) << extra.size() << " unexpected, first: " << extra.front();
}

// Global symbols of default visibility that one object file defines.
std::set<std::string> default_visibility_definitions(const std::string& object) {
    std::set<std::string> names;
    std::string command = "readelf -sW '" + object + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[8192];
    while (std::fgets(line, sizeof line, pipe)) {
        // Num: Value Size Type Bind Vis Ndx Name
        std::istringstream fields(line);
        std::string number, value, size, type, bind, visibility, index, name;
        if (!(fields >> number >> value >> size >> type >> bind >> visibility >> index >> name)) continue;
        if (number.empty() || number.back() != ':') continue;
        // AddressSanitizer gives each global a marker symbol of its own.
        if (name.rfind("__odr_asan.", 0) == 0) continue;
        if ((bind == "GLOBAL" || bind == "WEAK") && visibility == "DEFAULT" && index != "UND") names.insert(name);
    }
    pclose(pipe);
    return names;
}

TEST(EntryNames, TheTablesListEveryDefaultVisibilityDefinitionAndNothingElse) {
    std::set<std::string> listed;
    for (const EntryRow& row : entries()) {
        listed.insert(row.function);
        listed.insert(row.aliases.begin(), row.aliases.end());
    }
    std::map<std::string, std::string> defined_in;  // name -> object file
    std::ifstream objects(WOX_OBJECTS_TXT);
    ASSERT_TRUE(objects) << WOX_OBJECTS_TXT;
    std::string object;
    int count = 0;
    while (std::getline(objects, object)) {
        if (object.empty()) continue;
        ++count;
        for (const std::string& name : default_visibility_definitions(object)) {
            defined_in[name] = object;
            EXPECT_TRUE(listed.count(name)) << name << " has default visibility in " << object
                                            << " but no table lists it";
        }
    }
    ASSERT_GT(count, 0);
    for (const std::string& name : listed) EXPECT_TRUE(defined_in.count(name)) << name << " is listed, never defined";
    // A hand-written export is defined by the source its row names.
    for (const EntryRow& row : entries()) {
        if (row.kind != "export") continue;
        std::vector<std::string> names(row.aliases.begin(), row.aliases.end());
        names.push_back(row.function);
        for (const std::string& name : names) {
            auto it = defined_in.find(name);
            if (it == defined_in.end()) continue;
            EXPECT_TRUE(wox_test::ends_with(it->second, "/" + row.source + ".o"))
                << name << " is defined in " << it->second << ", its row names " << row.source;
        }
    }
}

TEST(EntryNames, AliasesShareOneAddressAndEntriesAreDistinct) {
    std::map<void*, std::string> owner;
    for (const EntryRow& row : entries()) {
        void* address = entry_address(row.function);
        ASSERT_NE(address, nullptr) << row.function;
        for (const std::string& alias : row.aliases)
            EXPECT_EQ(entry_address(alias), address) << alias << " is not an alias of " << row.function;
        auto [it, fresh] = owner.emplace(address, row.function);
        EXPECT_TRUE(fresh) << row.function << " shares its code with " << it->second;
    }
}

// ---------------------------------------------------------------- forms
// The generator decides how each stub passes the call on and records it in
// the fixture; the tests' own model of the calling convention must come to
// the same form (the calls below check that the stubs behave so).
TEST(EntryForms, TheGeneratorsTransferFormIsTheModels) {
    int varying = 0;
    for (const EntryRow& row : entries()) {
        SCOPED_TRACE(row.function);
        std::string model;
        wox_test::AdapterParams adapter;
        if (is_fortran(row)) {
            model = is_call_form(row) ? "call" : "jump";
        } else if (row.kind == "adapter") {
            ASSERT_TRUE(wox_test::adapter_params(row, adapter)) << row.params;
            model = wox_test::calling_form(adapter.kinds, adapter.precision) ? "calling" : "tail";
        }
        EXPECT_EQ(row.form, model);
        varying += !model.empty();
    }
    EXPECT_GT(varying, 0);
}

// ---------------------------------------------------------------- passing on
TEST(EntryCalls, EveryEntryPassesItsCallOnFirstAndLater) {
    REQUIRE_BACKEND("recording-full");
    uint64_t seed = 1;
    // Slots filled so far: a function whose slot another function of its
    // unit has filled takes the fast path from its first call on.
    std::set<std::string> filled;
    for (const EntryRow& row : passing_entries()) {
        void* function = entry_address(row.function);
        ASSERT_NE(function, nullptr) << row.function;
        bool fresh = std::none_of(row.slots.begin(), row.slots.end(),
                                  [&](const std::string& slot) { return filled.count(slot) != 0; });
        int locks = lock_calls.load();
        check_one_call(row, function, seed++, "first");
        EXPECT_EQ(lock_calls.load(), locks + (fresh ? 1 : 0))
            << row.function << (fresh ? ": first call fills under the lock" : ": its slot was filled already");
        filled.insert(row.slots.begin(), row.slots.end());
        locks = lock_calls.load();
        // Later calls through any name of the entry take the fast path.
        std::vector<std::string> names(row.aliases.begin(), row.aliases.end());
        names.push_back(row.function);
        for (const std::string& name : names) {
            check_one_call(row, entry_address(name), seed++, "later");
        }
        EXPECT_EQ(lock_calls.load(), locks) << row.function << ": the fast path took the lock";
        if (HasFatalFailure()) return;
    }
}

TEST(EntryCalls, RacingFirstCallsAllReachTheBackEnd) {
    REQUIRE_BACKEND("recording-full");
    void* function = entry_address("WOX_Get_Max_Threads");
    ASSERT_NE(function, nullptr);
    constexpr int kThreads = 8;
    set_reply(42);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<AbiCall> calls(kThreads);
    std::vector<std::thread> threads;
    uint64_t calls_before = wox_last_call.calls;
    for (int i = 0; i < kThreads; ++i) {
        calls[i] = patterned_call(function, 1000 + i);
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (!go.load()) {
            }
            wox_abi_call(&calls[i]);
        });
    }
    while (ready.load() != kThreads) {
    }
    go = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wox_last_call.calls, calls_before + kThreads);
    for (const AbiCall& call : calls) {
        EXPECT_EQ(call.ret_rax, wox_last_call.reply_rax);
        EXPECT_EQ(std::memcmp(call.stack_after, call.stack, sizeof call.stack), 0);
    }
    EXPECT_GE(resolver_calls.load(), 1);
    EXPECT_LE(resolver_calls.load(), kThreads);
    // Once filled, nobody resolves again.
    int resolved = resolver_calls.load();
    AbiCall again = patterned_call(function, 7);
    wox_abi_call(&again);
    EXPECT_EQ(resolver_calls.load(), resolved);
}

TEST(EntryCalls, ExitHandlerSetterPassesTheHandlerOn) {
    REQUIRE_BACKEND("recording-full");
    WOX_Set_Exit_Handler(returning_handler);
    EXPECT_STREQ(wox_last_call.name, "WOX_SET_EXIT_HANDLER");
    EXPECT_EQ(wox_last_call.gpr[0], reinterpret_cast<uint64_t>(&returning_handler));
    EXPECT_EQ(handler_calls.load(), 0);
}

// ---------------------------------------------------------------- failures
TEST(EntryFailures, EveryEntryFollowsItsFailureRuleAndRetries) {
    REQUIRE_BACKEND("recording-empty");
    {
        QuietStdout quiet;
        WOX_Set_Exit_Handler(returning_handler);  // the back end lacks it: handler twice
    }
    EXPECT_EQ(handler_calls.load(), 2);
    EXPECT_EQ(handler_last_code.load(), 2);
    uint64_t seed = 99;
    QuietStdout quiet;
    for (const EntryRow& row : slotted_entries()) {
        void* function = entry_address(row.function);
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(row.function + (attempt ? " (retry)" : " (first)"));
            AbiCall call = patterned_call(function, seed++);
            int before = handler_calls.load();
            int locks = lock_calls.load();
            wox_abi_call(&call);
            EXPECT_EQ(handler_calls.load() - before, row.fail == "exit" ? 2 : 1);
            EXPECT_EQ(lock_calls.load(), locks + 1) << "a failed slot is resolved again";
            EXPECT_EQ(call.ret_rax, 0u);
            EXPECT_EQ(call.ret_rdx, 0u);
            static const uint8_t zero[16] = {};
            EXPECT_EQ(std::memcmp(call.ret_xmm0, zero, 16), 0);
            EXPECT_EQ(std::memcmp(call.ret_xmm1, zero, 16), 0);
            EXPECT_EQ(std::memcmp(call.stack_after, call.stack, sizeof call.stack), 0);
            EXPECT_EQ(call.rsp_after, call.rsp_before);
            EXPECT_EQ(std::memcmp(call.callee_saved_after, call.callee_saved, sizeof call.callee_saved), 0);
            if (HasFailure()) return;
        }
    }
}

TEST(EntryFailures, WithoutHandlerAMissingNameEndsTheProcessWithStatus2) {
    REQUIRE_BACKEND("recording-empty");
    void* function = entry_address(slotted_entries().front().function);
    EXPECT_EXIT(
        {
            AbiCall call = patterned_call(function, 5);
            wox_abi_call(&call);
        },
        ::testing::ExitedWithCode(2), "");
}

}  // namespace
