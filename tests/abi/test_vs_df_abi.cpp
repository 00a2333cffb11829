// The templates of the statistics and data-fitting entries, checked at the
// ABI through the recording back end, from the generated fixture:
//   - the width-dispatch stub (C and Fortran forms) on the path that the
//     interface layer picks: the integers narrowed to their low 32 bits on
//     the LP64 path and whole on the ILP64 path, the Fortran reads at the
//     path's width (each caller's integer ends a page that is followed by an
//     inaccessible one), a null N address read as 0, the code copy of a C
//     name fetched once, only the path's slots filled, and the failure rule
//     on the ILP64 path;
//   - the seed-stream stub: the parameter-array routine called with the
//     count 1 and a copy of the seed (C) or the seed's own address (Fortran);
//   - the stream-file C forms: -1 in the place of the hidden length.
// The suites run in processes of their own, with and without
// WOX_INTERFACE_LAYER=ILP64 (see tests/CMakeLists.txt).
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "abi_call.h"
#include "abi_support.h"
#include "read_list_model.h"
#include "entries_fixture.h"
#include "wox_record.h"
#include "wox_rt_service.h"

namespace {

using wox_abi::lock_calls;
using wox_test::EntryRow;
using wox_test::mix;
using wox_test::GuardedArena;
using wox_test::patterned_call;
using wox_test::word_of;

// ---------------------------------------------------------------- helpers
using wox_abi::entries;
using wox_abi::entry_address;
using wox_abi::library;

const EntryRow& row_named(const std::string& function) {
    for (const EntryRow& row : entries())
        if (row.function == function) return row;
    ADD_FAILURE() << "no fixture row " << function;
    std::abort();
}

// The library's own (local) data symbols: slots and interface code copies,
// at their run-time addresses.
void* local_symbol(const std::string& name) {
    static const std::map<std::string, uintptr_t> symbols = [] {
        std::map<std::string, uintptr_t> out;
        link_map* map = nullptr;
        if (dlinfo(library(), RTLD_DI_LINKMAP, &map) != 0 || !map) return out;
        std::string command = std::string("nm -P --defined-only '") + WOX_LIBRARY_PATH + "'";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return out;
        char line[4096];
        while (std::fgets(line, sizeof line, pipe)) {
            char symbol[2048], type[8];
            unsigned long long value = 0;
            if (std::sscanf(line, "%2047s %7s %llx", symbol, type, &value) != 3) continue;
            std::string text = symbol;
            if (text.rfind("wox_slot__", 0) == 0 || text.rfind("wox_interface_copy__", 0) == 0)
                out[text] = map->l_addr + value;
        }
        pclose(pipe);
        return out;
    }();
    auto it = symbols.find(name);
    if (it == symbols.end()) {
        ADD_FAILURE() << "no symbol " << name << " in the library";
        return nullptr;
    }
    return reinterpret_cast<void*>(it->second);
}

void* slot_content(const std::string& slot) {
    void** cell = static_cast<void**>(local_symbol(slot));
    return cell ? __atomic_load_n(cell, __ATOMIC_ACQUIRE) : nullptr;
}

int interface_copy(const std::string& backend) {
    int* copy = static_cast<int*>(local_symbol("wox_interface_copy__" + backend));
    return copy ? __atomic_load_n(copy, __ATOMIC_RELAXED) : -2;
}

int fetches_by(const std::string& caller) { return wox_abi::layer_questions_from(caller); }

// The layer the test process was started with: ILP64 only when the
// environment says exactly that (as CTest sets it).
bool environment_says_ilp64() {
    const char* word = std::getenv("WOX_INTERFACE_LAYER");
    return word && std::strcmp(word, "ILP64") == 0;
}

bool stand_ins_are(const char* which) {
    const char* path = std::getenv("LD_LIBRARY_PATH");
    std::string tail = std::string("/") + which;
    return path && wox_test::ends_with(path, tail);
}

uint64_t low_half(uint64_t word) { return word & 0xffffffffu; }

constexpr uint64_t kReplyRax = 0x0123456789abcdefULL;

// A call as the back end must see it: the argument registers and the first
// stack words.
struct Passed {
    uint64_t gpr[6];
    uint64_t stack[WOX_RECORD_STACK_WORDS];
};

// Runs `call` and checks what the back end `backend` received: the six
// argument registers and, for a tail jump, the stack words as `want` says;
// %rax and the vector registers as the caller set them; the result
// registers, callee-saved registers and %rsp as the back end left them.
void run_and_check(AbiCall& call, const Passed& want, const std::string& backend, bool tail) {
    wox_last_call.reply_rax = kReplyRax;
    wox_last_call.reply_rdx = ~kReplyRax;
    uint64_t calls_before = wox_last_call.calls;
    wox_abi_call(&call);
    ASSERT_EQ(wox_last_call.calls, calls_before + 1) << "back end not called exactly once";
    ASSERT_STREQ(wox_last_call.name, backend.c_str());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(wox_last_call.gpr[i], want.gpr[i]) << "argument register " << i + 1;
    EXPECT_EQ(wox_last_call.gpr[6], call.gpr[6]) << "%rax";
    EXPECT_EQ(std::memcmp(wox_last_call.xmm, call.xmm, sizeof call.xmm), 0) << "xmm0-xmm7";
    EXPECT_EQ((wox_last_call.entry_rsp + 8) % 16, 0u) << "stack alignment at the back end";
    if (tail) {
        EXPECT_EQ(wox_last_call.entry_rsp, call.rsp_before - 8) << "the stub left a frame";
        for (int i = 0; i < WOX_RECORD_STACK_WORDS; ++i) {
            EXPECT_EQ(wox_last_call.stack[i], want.stack[i]) << "stack argument word " << i + 7;
            EXPECT_EQ(call.stack_after[i], want.stack[i]) << "stack argument word " << i + 7 << " after the call";
        }
    }
    EXPECT_EQ(call.ret_rax, kReplyRax);
    EXPECT_EQ(call.ret_rdx, ~kReplyRax);
    EXPECT_EQ(call.rsp_after, call.rsp_before);
    EXPECT_EQ(std::memcmp(call.callee_saved_after, call.callee_saved, sizeof call.callee_saved), 0);
}

// ---------------------------------------------------------------- width dispatch
const std::vector<EntryRow>& width_rows() {
    static const std::vector<EntryRow> rows = wox_abi::rows_where(
        [](const EntryRow& row) { return row.kind == "width" || row.kind == "width_ref"; });
    return rows;
}

// The words of one call of a width-dispatch form and what the back end must
// receive. C form: patterned words; I and N narrowed on the LP64 path.
// Fortran forms: H, I and N point at guarded values (N null when
// `null_integers`), A and P are patterned words never read through.
struct WidthCall {
    AbiCall call;
    Passed want;
};

WidthCall width_call(const EntryRow& row, bool ilp64, bool null_integers, uint64_t seed, GuardedArena& guarded) {
    WidthCall out{patterned_call(entry_address(row.function), seed), {}};
    AbiCall& call = out.call;
    uint64_t state = seed * 31 + 7;
    bool by_ref = row.kind == "width_ref";
    for (size_t i = 0; i < row.params.size(); ++i) {
        const int position = static_cast<int>(i) + 1;
        uint64_t& word = word_of(call, position);
        uint64_t value = word;  // what the routine receives
        char letter = row.params[i];
        bool integer = letter == 'I' || letter == 'N';
        if (by_ref && letter == 'H') {
            value = mix(state);
            word = guarded.place(position, &value, 8);
        } else if (by_ref && integer) {
            value = mix(state);
            if (letter == 'N' && null_integers) {
                word = 0;
                value = 0;
            } else {
                if (!ilp64) value = low_half(value);
                word = guarded.place(position, &value, ilp64 ? 8 : 4);
            }
        } else if (integer && !ilp64) {
            value = low_half(value);  // the C form on the LP64 path
        }
        (i < 6 ? out.want.gpr[i] : out.want.stack[i - 6]) = value;
    }
    // Words beyond the parameters reach the back end untouched.
    for (size_t i = row.params.size(); i < 6; ++i) out.want.gpr[i] = call.gpr[i];
    for (size_t i = row.params.size() < 6 ? 0 : row.params.size() - 6; i < WOX_RECORD_STACK_WORDS; ++i)
        out.want.stack[i] = call.stack[i];
    return out;
}

class WidthDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!stand_ins_are("recording-full")) GTEST_SKIP() << "runs with the full stand-ins";
        ASSERT_FALSE(width_rows().empty());
    }

    // The slots of `row`: the path's and the other one.
    static std::string path_slot(const EntryRow& row, bool ilp64) { return row.slots.at(ilp64 ? 1 : 0); }
    static std::string other_slot(const EntryRow& row, bool ilp64) { return row.slots.at(ilp64 ? 0 : 1); }

    GuardedArena guarded_{24};  // a region per parameter
};

TEST_F(WidthDispatch, EveryFormPassesItsCallOnThePathOfTheLayer) {
    const bool ilp64 = environment_says_ilp64();
    const int code = ilp64 ? 1 : 0;
    std::set<std::string> fetched;  // C names whose code copy is filled
    uint64_t seed = 1;
    for (const EntryRow& row : width_rows()) {
        SCOPED_TRACE(row.function);
        ASSERT_EQ(row.slots.size(), 2u);
        ASSERT_TRUE(wox_test::ends_with(row.slots[0], "_lp") && wox_test::ends_with(row.slots[1], "_ilp"));
        bool first_of_name = fetched.insert(row.backend).second;
        EXPECT_EQ(interface_copy(row.backend), first_of_name ? -1 : code);

        int locks = lock_calls.load();
        WidthCall first = width_call(row, ilp64, false, seed++, guarded_);
        run_and_check(first.call, first.want, row.backend, true);
        EXPECT_EQ(lock_calls.load(), locks + 1) << "the first call fills the path's slot under the lock";
        EXPECT_EQ(fetches_by(row.function), first_of_name ? 1 : 0)
            << "the code copy of a C name is fetched by the first call of any of its forms, once";
        EXPECT_EQ(interface_copy(row.backend), code);
        EXPECT_NE(slot_content(path_slot(row, ilp64)), nullptr);
        EXPECT_EQ(slot_content(other_slot(row, ilp64)), nullptr) << "the other path's slot stays empty";

        locks = lock_calls.load();
        WidthCall later = width_call(row, ilp64, true, seed++, guarded_);
        run_and_check(later.call, later.want, row.backend, true);
        EXPECT_EQ(lock_calls.load(), locks) << "a later call takes the lock";
        EXPECT_EQ(fetches_by(row.function), first_of_name ? 1 : 0);
        if (HasFatalFailure()) return;
    }
    // In the end, no slot of the other path is filled anywhere.
    for (const EntryRow& row : width_rows()) EXPECT_EQ(slot_content(other_slot(row, ilp64)), nullptr) << row.function;
    EXPECT_EQ(wox_determine_interface_layer(), code);
}

TEST_F(WidthDispatch, CFormIntegersOnEachPath) {
    // dfdEditIdxPtr: H I I P.
    using EditIdxPtr = int (*)(uint64_t, int64_t, int64_t, uint64_t);
    auto edit = reinterpret_cast<EditIdxPtr>(entry_address("dfdEditIdxPtr"));
    ASSERT_NE(edit, nullptr);
    const bool ilp64 = environment_says_ilp64();
    struct Case {
        int64_t value;
        uint64_t lp64;  // as the LP64 routine's register holds it
    };
    const Case cases[] = {
        {(int64_t{1} << 32) + 5, 5},
        {int64_t{1} << 31, 0x80000000u},  // INT_MIN as a 32-bit int
        {-1, 0xffffffffu},                 // -1 as a 32-bit int
        {7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        wox_last_call.reply_rax = 42;
        EXPECT_EQ(edit(0x1111, c.value, -c.value, 0x2222), 42);
        EXPECT_STREQ(wox_last_call.name, "dfdEditIdxPtr");
        EXPECT_EQ(wox_last_call.gpr[0], 0x1111u);
        EXPECT_EQ(wox_last_call.gpr[1], ilp64 ? static_cast<uint64_t>(c.value) : c.lp64);
        EXPECT_EQ(wox_last_call.gpr[2], ilp64 ? static_cast<uint64_t>(-c.value) : low_half(-c.value));
        EXPECT_EQ(wox_last_call.gpr[3], 0x2222u);
    }
}

TEST_F(WidthDispatch, ALayerSetBeforeTheFirstCallDecidesAndLaterSettingsAreRefused) {
    // The opposite of what the environment says: the setter wins.
    const int code = environment_says_ilp64() ? 0 : 1;
    ASSERT_EQ(WOX_Set_Interface_Layer(code), code);
    using Construct = int (*)(uint64_t, int64_t, int64_t);
    auto construct = reinterpret_cast<Construct>(entry_address("dfdConstruct1D"));
    const int64_t wide = (int64_t{3} << 32) + 9;
    construct(0x5555, wide, 4);
    EXPECT_EQ(wox_last_call.gpr[1], code ? static_cast<uint64_t>(wide) : 9u);
    EXPECT_EQ(interface_copy("dfdConstruct1D"), code);
    EXPECT_NE(slot_content(row_named("dfdConstruct1D").slots.at(code)), nullptr);
    EXPECT_EQ(slot_content(row_named("dfdConstruct1D").slots.at(1 - code)), nullptr);

    // Fixed now: another code is refused, and every C name keeps the path.
    EXPECT_EQ(WOX_Set_Interface_Layer(1 - code), code);
    auto construct_single = reinterpret_cast<Construct>(entry_address("dfsConstruct1D"));
    construct_single(0x5555, wide, 4);
    EXPECT_STREQ(wox_last_call.name, "dfsConstruct1D");
    EXPECT_EQ(wox_last_call.gpr[1], code ? static_cast<uint64_t>(wide) : 9u);
    EXPECT_EQ(interface_copy("dfsConstruct1D"), code);
}

// With the back-end names missing on the ILP64 path (the generic failure
// test covers the LP64 path): the handler runs twice, nothing is read
// through the garbage arguments, the result is 0, and the next call tries
// again.
std::atomic<int> handler_calls{0};
int returning_handler(int) {
    handler_calls.fetch_add(1);
    return 0;
}

TEST(WidthDispatchFailures, OnTheIlp64PathTheHandlerRunsTwiceAndNothingIsRead) {
    if (!stand_ins_are("recording-empty") || !environment_says_ilp64())
        GTEST_SKIP() << "runs with the empty stand-ins under WOX_INTERFACE_LAYER=ILP64";
    int saved = dup(1);  // the resolver's messages go to standard output
    int null = open("/dev/null", O_WRONLY);
    std::fflush(stdout);
    dup2(null, 1);
    WOX_Set_Exit_Handler(returning_handler);
    uint64_t seed = 5;
    for (const EntryRow& row : width_rows()) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(row.function + (attempt ? " (retry)" : " (first)"));
            AbiCall call = patterned_call(entry_address(row.function), seed++);
            int before = handler_calls.load();
            int locks = lock_calls.load();
            wox_abi_call(&call);
            EXPECT_EQ(handler_calls.load() - before, 2);
            EXPECT_EQ(lock_calls.load(), locks + 1);
            EXPECT_EQ(call.ret_rax, 0u);
            EXPECT_EQ(call.ret_rdx, 0u);
            EXPECT_EQ(std::memcmp(call.stack_after, call.stack, sizeof call.stack), 0);
            EXPECT_EQ(call.rsp_after, call.rsp_before);
            EXPECT_EQ(std::memcmp(call.callee_saved_after, call.callee_saved, sizeof call.callee_saved), 0);
        }
        EXPECT_EQ(slot_content(row.slots.at(0)), nullptr) << "the LP64 slot is never touched";
        EXPECT_EQ(interface_copy(row.backend), 1);
        if (HasFailure()) break;
    }
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
}

// ---------------------------------------------------------------- Fortran forms that read
// The family's dereferencing rows (streams, distributions, summary
// statistics), each called with the addresses of values that end against an
// inaccessible page at their read width: method and n at the width of the
// layer, handles and 64-bit integers as 8 bytes, 32-bit integers and floats
// as 4. The routine gets each value in its C place and every other word as
// the caller set it, on the first and a later call.

std::string read_letters(const EntryRow& row) {
    std::string letters;
    for (const std::string& field : wox_test::split(row.params, ' '))
        if (field.rfind("reads=", 0) == 0)
            for (char c : field.substr(6))
                if (c != ',') letters += c;
    return letters;
}

TEST(StatisticsFortranForms, ReadEachValueAtItsWidthFirstAndLater) {
    if (!stand_ins_are("recording-full")) GTEST_SKIP() << "runs with the full stand-ins";
    const bool ilp64 = environment_says_ilp64();
    const std::vector<EntryRow> rows =
        wox_abi::rows_where([](const EntryRow& row) { return row.kind == "deref" && row.family == "vs_df"; });
    ASSERT_FALSE(rows.empty());
    std::set<std::string> filled;  // slots filled so far, by any function
    uint64_t seed = 77;
    GuardedArena arena;
    for (const EntryRow& row : rows) {
        const std::string reads = read_letters(row);
        for (const char* which : {"first", "later"}) {
            SCOPED_TRACE(row.function + " (" + which + " call)");
            bool fresh = !filled.count(row.slots.at(0));
            AbiCall call = patterned_call(entry_address(row.function), seed);
            wox_test::Expected want = wox_test::arrange_reads(reads, ilp64, call, arena, seed);
            wox_last_call.reply_rax = kReplyRax;
            int locks = lock_calls.load();
            wox_abi_call(&call);
            EXPECT_EQ(lock_calls.load(), locks + (fresh ? 1 : 0));
            filled.insert(row.slots.at(0));
            ASSERT_STREQ(wox_last_call.name, row.backend.c_str());
            wox_test::expect_received(wox_last_call, call, want, true);
            EXPECT_EQ(wox_last_call.entry_rsp, call.rsp_before - 8) << "a tail jump";
            for (int position = std::max<int>(7, static_cast<int>(reads.size()) + 1);
                 position < 7 + WOX_RECORD_STACK_WORDS; ++position)
                EXPECT_EQ(wox_last_call.stack[position - 7], call.stack[position - 7]) << "stack word " << position;
            EXPECT_EQ(call.ret_rax, kReplyRax);
            EXPECT_EQ(call.rsp_after, call.rsp_before);
            EXPECT_EQ(std::memcmp(call.callee_saved_after, call.callee_saved, sizeof call.callee_saved), 0);
        }
        if (HasFatalFailure()) return;
    }
}

// ---------------------------------------------------------------- streams
class StreamEntries : public ::testing::Test {
protected:
    void SetUp() override {
        if (!stand_ins_are("recording-full")) GTEST_SKIP() << "runs with the full stand-ins";
    }
    GuardedArena guarded_;

    // A call of vslNewStreamEx takes no lock: a seed form filled its slot.
    static void expect_stream_ex_slot_filled() {
        int locks = lock_calls.load();
        AbiCall call = patterned_call(entry_address("vslNewStreamEx"), 99);
        wox_abi_call(&call);
        EXPECT_EQ(lock_calls.load(), locks) << "vslNewStreamEx resolved its slot again";
        EXPECT_STREQ(wox_last_call.name, "vslNewStreamEx");
    }
};

TEST_F(StreamEntries, SeedCFormsCallTheParameterArrayRoutineWithACopyOfTheSeed) {
    // The C forms share the slot of vslNewStreamEx: the first call of any
    // fills it for all.
    uint64_t seed = 11;
    for (const char* name : {"vslNewStream", "vslNewStream_64"}) {
        SCOPED_TRACE(name);
        int locks = lock_calls.load();
        AbiCall call = patterned_call(entry_address(name), seed++);
        call.gpr[2] = 0xfedcba9876543210ULL;  // a seed with both halves set
        wox_last_call.reply_rax = kReplyRax;
        wox_abi_call(&call);
        EXPECT_EQ(lock_calls.load(), locks + (std::string(name) == "vslNewStream" ? 1 : 0));
        ASSERT_STREQ(wox_last_call.name, "vslNewStreamEx");
        EXPECT_EQ(wox_last_call.gpr[0], call.gpr[0]) << "handle address";
        EXPECT_EQ(wox_last_call.gpr[1], call.gpr[1]) << "basic generator, as received";
        EXPECT_EQ(wox_last_call.gpr[2], 1u) << "count 1, the whole register";
        // The parameter array is a copy of the whole seed in the stub's own
        // frame, above the routine's return address.
        uint64_t array = wox_last_call.gpr[3];
        uint64_t above = wox_last_call.entry_rsp + 8;
        ASSERT_GE(array, above);
        ASSERT_LT(array, above + 8 * WOX_RECORD_STACK_WORDS);
        ASSERT_EQ((array - above) % 8, 0u);
        uint64_t copy = wox_last_call.stack[(array - above) / 8];
        EXPECT_EQ(copy, 0xfedcba9876543210ULL);
        EXPECT_EQ(low_half(copy), 0x76543210u) << "the first 32-bit element is the low half";
        EXPECT_EQ(wox_last_call.gpr[4], call.gpr[4]);
        EXPECT_EQ(wox_last_call.gpr[5], call.gpr[5]);
        EXPECT_EQ(wox_last_call.gpr[6], call.gpr[6]);
        EXPECT_EQ(std::memcmp(wox_last_call.xmm, call.xmm, sizeof call.xmm), 0);
        EXPECT_EQ((wox_last_call.entry_rsp + 8) % 16, 0u);
        EXPECT_EQ(call.ret_rax, kReplyRax) << "the routine's result comes back";
        EXPECT_EQ(std::memcmp(call.stack_after, call.stack, sizeof call.stack), 0);
        EXPECT_EQ(call.rsp_after, call.rsp_before);
        EXPECT_EQ(std::memcmp(call.callee_saved_after, call.callee_saved, sizeof call.callee_saved), 0);
    }
    expect_stream_ex_slot_filled();
}

TEST_F(StreamEntries, SeedFortranFormsPassTheSeedAddressUnread) {
    uint64_t seed = 21;
    int locks = lock_calls.load();
    for (const char* name : {"vslnewstream_", "VSLNEWSTREAM_"}) {
        SCOPED_TRACE(name);
        AbiCall call = patterned_call(entry_address(name), seed++);
        const uint32_t generator = 0x8000002a;
        call.gpr[1] = guarded_.place(2, &generator, 4);
        call.gpr[2] = guarded_.unreadable(3);  // the seed: never read
        Passed want{};
        want.gpr[0] = call.gpr[0];
        want.gpr[1] = 0x8000002a;  // 32 bits read, zero-extended
        want.gpr[2] = 1;
        want.gpr[3] = call.gpr[2];
        want.gpr[4] = call.gpr[4];
        want.gpr[5] = call.gpr[5];
        std::memcpy(want.stack, call.stack, sizeof want.stack);
        run_and_check(call, want, "vslNewStreamEx", true);
    }
    EXPECT_EQ(lock_calls.load(), locks + 1) << "the first fills the shared slot for the second";
    expect_stream_ex_slot_filled();
}

TEST_F(StreamEntries, FileCFormsPassMinusOneAndTheFortranFormsResolveTheirOwnName) {
    uint64_t seed = 31;
    for (const char* operation : {"vslSaveStreamF", "vslLoadStreamF"}) {
        std::string c = operation;
        for (const std::string& name : {c, c + "_64"}) {
            SCOPED_TRACE(name);
            int locks = lock_calls.load();
            AbiCall call = patterned_call(entry_address(name), seed++);
            Passed want{};
            std::memcpy(want.gpr, call.gpr, sizeof want.gpr);
            want.gpr[2] = ~uint64_t{0};  // -1, the whole register
            std::memcpy(want.stack, call.stack, sizeof want.stack);
            run_and_check(call, want, c, true);
            EXPECT_EQ(lock_calls.load(), locks + (name == c ? 1 : 0));
        }
        // The Fortran forms: their own back-end name and slot, resolved on
        // their own first call although the C forms filled theirs.
        std::string fortran = wox_test::lower(c) + "_";
        for (const std::string& name : {fortran, wox_test::upper(c) + "_"}) {
            SCOPED_TRACE(name);
            int locks = lock_calls.load();
            AbiCall call = patterned_call(entry_address(name), seed++);
            Passed want{};
            std::memcpy(want.gpr, call.gpr, sizeof want.gpr);  // the hidden length as received
            std::memcpy(want.stack, call.stack, sizeof want.stack);
            run_and_check(call, want, fortran, true);
            EXPECT_EQ(lock_calls.load(), locks + (name == fortran ? 1 : 0));
        }
    }
}

}  // namespace
