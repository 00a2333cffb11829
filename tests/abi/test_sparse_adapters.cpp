// The by-reference adapters (template adapter) at the ABI, driven from the
// generated fixture: every adapter is called with a reference per parameter
// and must hand its C entry (and so the recording back end) each value read
// at the right width and placed where the C calling convention puts it, in
// the tail-jump or the calling form its kinds imply. Every value an adapter
// reads ends at the end of a page followed by an inaccessible page, so a
// read past it faults; addresses the adapter must pass on unread are
// non-canonical, so a read through one faults too. The tests run under both
// interface layers (the layer in force comes from WOX_INTERFACE_LAYER).
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "abi_call.h"
#include "entries_fixture.h"
#include "abi_support.h"
#include "adapter_kinds.h"
#include "wox_record.h"
#include "wox_rt_service.h"

// ---------------------------------------------------------------- interposers
// Application-defined C entries: the adapters call their C entry through its
// exported name, so these receive the calls of WOX_SPARSE_D_MV (tail form)
// and WOX_SPARSE_SET_MM_HINT (calling form) instead of the library's own.
namespace {
struct Descriptor {
    int32_t type, mode, diagonal;
};

struct ApplicationCall {
    int calls = 0;
    int32_t e1 = 0, e2 = 0;
    double s1 = 0, s2 = 0;
    void* w1 = nullptr;
    int64_t w2 = 0, w3 = 0;
    Descriptor descriptor{};
    const void* p1 = nullptr;
    void* p2 = nullptr;
} application;
}  // namespace

extern "C" int wox_sparse_d_mv(int operation, double alpha, void* matrix, Descriptor descriptor, const double* x,
                               double beta, double* y) {
    application.calls++;
    application.e1 = operation;
    application.s1 = alpha;
    application.w1 = matrix;
    application.descriptor = descriptor;
    application.p1 = x;
    application.s2 = beta;
    application.p2 = y;
    return 0x5eed;
}

extern "C" int wox_sparse_set_mm_hint(void* matrix, int operation, Descriptor descriptor, int layout,
                                      int64_t dense_columns, int64_t expected_calls) {
    application.calls++;
    application.w1 = matrix;
    application.e1 = operation;
    application.descriptor = descriptor;
    application.e2 = layout;
    application.w2 = dense_columns;
    application.w3 = expected_calls;
    return 0x5eee;
}

namespace {

using wox_test::EntryRow;
using wox_test::mix;
using wox_test::Place;
using wox_test::Placement;
using wox_test::patterned_call;
using wox_test::placements;
using wox_test::QuietStdout;
using wox_test::set_reply;

// The C entries the test program defines itself, whose adapters the
// recording checks therefore skip.
bool application_defined(const std::string& entry) {
    return entry == "wox_sparse_d_mv" || entry == "wox_sparse_set_mm_hint";
}

// ---------------------------------------------------------------- fixture
struct Adapter : wox_test::AdapterParams {
    std::string name;
    std::string entry;  // the C entry it calls
};

const std::vector<Adapter>& adapters() {
    static const std::vector<Adapter> list = [] {
        std::vector<EntryRow> rows;
        std::string error;
        if (!wox_test::load_entries(WOX_ENTRIES_TSV, rows, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        std::vector<Adapter> out;
        for (const EntryRow& row : rows) {
            if (row.kind != "adapter") continue;
            Adapter adapter;
            if (!wox_test::adapter_params(row, adapter)) std::abort();
            adapter.name = row.function;
            adapter.entry = row.callee;
            out.push_back(adapter);
        }
        return out;
    }();
    return list;
}

const Adapter& adapter(const std::string& name) {
    for (const Adapter& a : adapters())
        if (a.name == name) return a;
    std::fprintf(stderr, "no adapter %s\n", name.c_str());
    std::abort();
}

void* library() {
    static void* handle = dlopen(WOX_LIBRARY_PATH, RTLD_LAZY | RTLD_NOLOAD);
    return handle;
}

void* address_of(const std::string& name) { return dlsym(library(), name.c_str()); }

bool ilp64_layer() {
    const char* layer = std::getenv("WOX_INTERFACE_LAYER");
    return layer && std::string(layer) == "ILP64";
}

bool calling_form(const Adapter& a) { return wox_test::calling_form(a.kinds, a.precision); }

// ---------------------------------------------------------------- memory
// Pages each followed by an inaccessible page: a value placed by end(i)
// ends where page i does.
class GuardedPages {
public:
    static constexpr int kCount = 32;

    GuardedPages() {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* base = mmap(nullptr, 2 * page_ * kCount, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) std::abort();
        base_ = static_cast<uint8_t*>(base);
        for (int i = 0; i < kCount; ++i)
            if (mprotect(base_ + (2 * i + 1) * page_, page_, PROT_NONE) != 0) std::abort();
    }

    // The first byte past page i, where the inaccessible page begins.
    uint8_t* end(int i) const { return base_ + (2 * i + 1) * page_; }

private:
    size_t page_ = 0;
    uint8_t* base_ = nullptr;
};

GuardedPages& pages() {
    static GuardedPages instance;
    return instance;
}

uint64_t low32(uint64_t word) { return word & 0xffffffffu; }

// ---------------------------------------------------------------- one call
// How the W references of a call are laid out: as INTEGERs (4 bytes at an
// address that is not 8-byte aligned, or 8 bytes where the adapter reads 64
// bits), as handles (8 bytes, 8-byte aligned), or alternating.
enum class WLayout { kIntegers, kHandles, kMixed };

// One call of an adapter: the references it receives and what its C entry
// must receive for each parameter.
class AdapterCall {
public:
    AdapterCall(const Adapter& adapter, WLayout layout, uint64_t seed)
        : adapter_(adapter), call_(patterned_call(address_of(adapter.name), seed)), state_(seed * 7919) {
        int w_index = 0;
        for (size_t i = 0; i < adapter.kinds.size(); ++i) {
            char kind = adapter.kinds[i];
            bool as_integer = kind == 'W' && (layout == WLayout::kIntegers ||
                                              (layout == WLayout::kMixed && w_index % 2 == 0));
            if (kind == 'W') {
                ++w_index;
                unaligned_w_ |= as_integer;
            }
            set_reference(static_cast<int>(i), reference_for(static_cast<int>(i), kind, as_integer));
        }
    }

    // Reads of 64 bits for every W: an ILP64 adapter, or the ILP64 layer.
    bool wide() const { return adapter_.ilp64 || ilp64_layer(); }

    // Some W reference of this call is not 8-byte aligned.
    bool unaligned_w() const { return unaligned_w_; }

    AbiCall& abi() { return call_; }

    // Checks what the back end (behind the C entry) received.
    void check_received() const {
        std::vector<Placement> where = placements(adapter_.kinds, adapter_.precision);
        for (size_t i = 0; i < adapter_.kinds.size(); ++i) {
            SCOPED_TRACE("parameter " + std::to_string(i + 1) + " (" + adapter_.kinds[i] + ")");
            const Expected& want = expected_[i];
            const Placement& at = where[i];
            switch (adapter_.kinds[i]) {
                case 'P':
                case 'W':
                    EXPECT_EQ(integer_word(at, 0), want.value);
                    break;
                case 'E':
                    if (at.place == Place::kRegister) EXPECT_EQ(integer_word(at, 0), want.value) << "zero-extended";
                    else EXPECT_EQ(low32(integer_word(at, 0)), want.value);
                    break;
                case 'C':
                    EXPECT_EQ(low32(integer_word(at, 0)), want.value) << "sign-extended to 32 bits";
                    break;
                case 'D':
                    EXPECT_EQ(integer_word(at, 0), want.value) << "fields at 0 and 4";
                    if (at.place == Place::kRegister) EXPECT_EQ(integer_word(at, 1), want.second) << "zero-extended";
                    else EXPECT_EQ(low32(integer_word(at, 1)), want.second);
                    break;
                case 'S':
                    check_scalar(at.at, want);
                    break;
            }
        }
    }

private:
    struct Expected {
        uint64_t value = 0;   // the word (or the low word of a D, the real part of a z)
        uint64_t second = 0;  // the third field of a D; the imaginary part of a z
    };

    void set_reference(int index, const void* reference) {
        uint64_t word = reinterpret_cast<uint64_t>(reference);
        if (index < 6) call_.gpr[index] = word;
        else call_.stack[index - 6] = word;
    }

    // Places the value of parameter `index` so that it ends where a page
    // ends, notes what the C entry must receive and returns its reference.
    const void* reference_for(int index, char kind, bool as_integer) {
        uint8_t* end = pages().end(index);
        Expected& want = expected_[index];
        uint64_t value = mix(state_);
        switch (kind) {
            case 'P':
                // Non-canonical: never read through.
                want.value = 0x8000000000000000ull | (value & 0x0000fffffffffff0ull) | static_cast<uint64_t>(index);
                return reinterpret_cast<const void*>(want.value);
            case 'E': {
                auto v = static_cast<int32_t>(value);
                std::memcpy(end - 4, &v, 4);
                want.value = static_cast<uint32_t>(v);
                return end - 4;
            }
            case 'C': {
                auto byte = static_cast<uint8_t>(value | (index % 2 ? 0x80 : 0));
                end[-1] = byte;
                want.value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte)));
                return end - 1;
            }
            case 'W':
                if (!as_integer) {  // a handle: 8 bytes, 8-byte aligned
                    std::memcpy(end - 8, &value, 8);
                    want.value = value;
                    return end - 8;
                }
                if (wide()) {  // an 8-byte INTEGER, not 8-byte aligned
                    std::memcpy(end - 12, &value, 8);
                    uint32_t after = static_cast<uint32_t>(mix(state_));
                    std::memcpy(end - 4, &after, 4);
                    want.value = value;
                    return end - 12;
                } else {  // a 4-byte INTEGER at the end of its page
                    auto v = static_cast<int32_t>(value);
                    std::memcpy(end - 4, &v, 4);
                    want.value = static_cast<uint64_t>(static_cast<int64_t>(v));
                    return end - 4;
                }
            case 'D': {
                uint32_t third = static_cast<uint32_t>(mix(state_));
                std::memcpy(end - 12, &value, 8);
                std::memcpy(end - 4, &third, 4);
                want.value = value;
                want.second = third;
                return end - 12;
            }
            case 'S': {
                size_t size = adapter_.precision == 's' ? 4 : adapter_.precision == 'z' ? 16 : 8;
                uint64_t imaginary = mix(state_);
                if (size == 4) value &= 0xffffffffu;
                std::memcpy(end - size, &value, size == 4 ? 4 : 8);
                if (size == 16) std::memcpy(end - 8, &imaginary, 8);
                want.value = value;
                want.second = imaginary;
                return end - size;
            }
        }
        std::abort();
    }

    // Integer word `offset` (0 or 1) at a register or stack placement, as
    // the back end received it.
    uint64_t integer_word(const Placement& at, int offset) const {
        int position = at.at + offset;
        return at.place == Place::kRegister ? wox_last_call.gpr[position - 1] : wox_last_call.stack[position - 1];
    }

    void check_scalar(int vector, const Expected& want) const {
        uint64_t low = 0;
        switch (adapter_.precision) {
            case 's': {
                uint32_t bits;
                std::memcpy(&bits, wox_last_call.xmm[vector], 4);
                EXPECT_EQ(bits, want.value) << "float in xmm" << vector;
                break;
            }
            case 'z': {
                uint64_t high;
                std::memcpy(&low, wox_last_call.xmm[vector], 8);
                std::memcpy(&high, wox_last_call.xmm[vector + 1], 8);
                EXPECT_EQ(low, want.value) << "real part in xmm" << vector;
                EXPECT_EQ(high, want.second) << "imaginary part in xmm" << vector + 1;
                break;
            }
            default:
                std::memcpy(&low, wox_last_call.xmm[vector], 8);
                EXPECT_EQ(low, want.value) << "8 bytes in xmm" << vector;
        }
    }

    const Adapter& adapter_;
    AbiCall call_;
    uint64_t state_;
    bool unaligned_w_ = false;
    Expected expected_[32];
};

// Calls the adapter and checks the C entry's call as the back end saw it,
// the form, the result and the caller's state.
void check_adapter_call(const Adapter& a, WLayout layout, uint64_t seed) {
    AdapterCall call(a, layout, seed);
    set_reply(seed);
    uint64_t calls_before = wox_last_call.calls;
    int questions_before = wox_abi::layer_questions.load();
    wox_abi_call(&call.abi());
    const AbiCall& abi = call.abi();

    ASSERT_EQ(wox_last_call.calls, calls_before + 1) << "back end not reached exactly once";
    ASSERT_STREQ(wox_last_call.name, a.entry.c_str());
    call.check_received();

    bool asks = !a.ilp64 && call.unaligned_w();
    EXPECT_EQ(wox_abi::layer_questions.load() - questions_before, asks ? 1 : 0)
        << "the layer is asked exactly when a W reference is not 8-byte aligned";
    EXPECT_EQ((wox_last_call.entry_rsp + 8) % 16, 0u) << "stack alignment at the back end";
    if (calling_form(a)) {
        EXPECT_NE(wox_last_call.entry_rsp, abi.rsp_before - 8) << "calling form expected";
        EXPECT_EQ(std::memcmp(abi.stack_after, abi.stack, sizeof abi.stack), 0)
            << "the calling form leaves the caller's stack words alone";
    } else {
        EXPECT_EQ(wox_last_call.entry_rsp, abi.rsp_before - 8) << "tail form: no frame left";
    }
    EXPECT_EQ(abi.ret_rax, wox_last_call.reply_rax);
    EXPECT_EQ(abi.ret_rdx, wox_last_call.reply_rdx);
    EXPECT_EQ(std::memcmp(abi.ret_xmm0, wox_last_call.reply_xmm0, 16), 0);
    EXPECT_EQ(std::memcmp(abi.ret_xmm1, wox_last_call.reply_xmm1, 16), 0);
    EXPECT_EQ(abi.rsp_after, abi.rsp_before);
    EXPECT_EQ(std::memcmp(abi.callee_saved_after, abi.callee_saved, sizeof abi.callee_saved), 0);
}

bool full_stand_ins() {
    const char* path = std::getenv("LD_LIBRARY_PATH");
    return path && std::string(path).find("/recording-full") != std::string::npos;
}

class SparseAdapters : public ::testing::Test {
protected:
    void SetUp() override {
        if (!full_stand_ins()) GTEST_SKIP() << "runs with the full stand-ins";
        ASSERT_NE(library(), nullptr);
        // Load the back end first: the loader asks the layer too.
        ASSERT_NE(wox_sdl_load_function("wox_test_core_only"), nullptr);
        ASSERT_EQ(wox_determine_interface_layer() & 1, ilp64_layer() ? 1 : 0);
    }
};

// Every adapter of the fixture, first (its C entry resolving) and later
// calls, with its W references as INTEGERs, as handles and mixed.
TEST_F(SparseAdapters, EveryAdapterReadsAndPlacesItsParameters) {
    ASSERT_GT(adapters().size(), 0u);
    uint64_t seed = 1;
    for (const Adapter& a : adapters()) {
        if (application_defined(a.entry)) continue;
        for (WLayout layout : {WLayout::kIntegers, WLayout::kHandles, WLayout::kMixed}) {
            SCOPED_TRACE(a.name + " (" + a.kinds + ", W as " +
                         (layout == WLayout::kIntegers ? "INTEGERs" : layout == WLayout::kHandles ? "handles" : "both") +
                         ")");
            check_adapter_call(a, layout, seed++);
            if (HasFailure()) return;
        }
    }
}

// ---------------------------------------------------------------- named cases
// Cases worked out by hand, as a check on the placement model above.
class SparseAdapterCases : public SparseAdapters {
protected:
    // Calls adapter `name` with the given references and returns the result.
    AbiCall call(const std::string& name, const std::vector<const void*>& references) {
        AbiCall abi = patterned_call(address_of(name), 77);
        for (size_t i = 0; i < references.size(); ++i) {
            uint64_t word = reinterpret_cast<uint64_t>(references[i]);
            if (i < 6) abi.gpr[i] = word;
            else abi.stack[i - 6] = word;
        }
        set_reply(5);
        wox_abi_call(&abi);
        return abi;
    }

    // A value of `size` bytes ending at the end of page `index`.
    template <typename T>
    const void* at_page_end(int index, T value) {
        uint8_t* place = pages().end(index) - sizeof(T);
        std::memcpy(place, &value, sizeof(T));
        return place;
    }

    // A caller's INTEGER of the layer's width, ending at the end of a page;
    // `expected` is the 64-bit value the C entry must receive.
    const void* integer(int index, int32_t value, uint64_t& expected) {
        expected = static_cast<uint64_t>(static_cast<int64_t>(value));
        if (ilp64_layer()) return at_page_end<int64_t>(index, value);
        return at_page_end<int32_t>(index, value);
    }

    static const void* p(int index) { return reinterpret_cast<const void*>(0x8000000000000100ull + index); }
    static uint64_t word(const void* reference) { return reinterpret_cast<uint64_t>(reference); }

    void expect_result(const AbiCall& abi, const char* entry) {
        EXPECT_STREQ(wox_last_call.name, entry);
        EXPECT_EQ(abi.ret_rax, wox_last_call.reply_rax);
    }

    Descriptor first{20, 41, 51};
    Descriptor second{-7, 42, -52};
    static uint64_t first_eight(const Descriptor& d) {
        uint64_t bytes;
        std::memcpy(&bytes, &d, 8);
        return bytes;
    }
};

// E D W E D W E P: the first descriptor in two registers, the second on the
// stack as three fields in two slots while the W after it takes the last
// register, then the E and the P on the stack.
TEST_F(SparseAdapterCases, Sp2mPassesItsSecondDescriptorOnTheStack) {
    uint64_t w6 = 0;
    const void* handle = at_page_end<uint64_t>(2, 0x1122334455667788ull);
    AbiCall abi = call("WOX_SPARSE_SP2M",
                       {at_page_end<int32_t>(0, 10), at_page_end(1, first), handle, at_page_end<int32_t>(3, -11),
                        at_page_end(4, second), integer(5, -6, w6), at_page_end<int32_t>(6, 12), p(7)});
    expect_result(abi, "wox_sparse_sp2m");
    EXPECT_EQ(wox_last_call.gpr[0], 10u);
    EXPECT_EQ(wox_last_call.gpr[1], first_eight(first));
    EXPECT_EQ(wox_last_call.gpr[2], 51u);
    EXPECT_EQ(wox_last_call.gpr[3], 0x1122334455667788ull);
    EXPECT_EQ(wox_last_call.gpr[4], 0xfffffff5ull);
    EXPECT_EQ(wox_last_call.gpr[5], w6);
    EXPECT_EQ(wox_last_call.stack[0], first_eight(second));
    EXPECT_EQ(low32(wox_last_call.stack[1]), static_cast<uint32_t>(-52));
    EXPECT_EQ(low32(wox_last_call.stack[2]), 12u);
    EXPECT_EQ(wox_last_call.stack[3], word(p(7)));
}

// W E D E W W: seven integer positions for six references; the last W goes
// into a stack slot the adapter creates.
TEST_F(SparseAdapterCases, SetSmHintCreatesAStackSlotForItsLastValue) {
    uint64_t w5 = 0, w6 = 0;
    const void* handle = at_page_end<uint64_t>(0, 0xfeedfacecafebeefull);
    AbiCall abi = call("WOX_SPARSE_SET_SM_HINT", {handle, at_page_end<int32_t>(1, 11), at_page_end(2, first),
                                                   at_page_end<int32_t>(3, 13), integer(4, 500, w5),
                                                   integer(5, -1, w6)});
    expect_result(abi, "wox_sparse_set_sm_hint");
    EXPECT_EQ(wox_last_call.gpr[0], 0xfeedfacecafebeefull);
    EXPECT_EQ(wox_last_call.gpr[1], 11u);
    EXPECT_EQ(wox_last_call.gpr[2], first_eight(first));
    EXPECT_EQ(wox_last_call.gpr[3], 51u);
    EXPECT_EQ(wox_last_call.gpr[4], 13u);
    EXPECT_EQ(wox_last_call.gpr[5], w5);
    EXPECT_EQ(wox_last_call.stack[0], w6);
}

// A byte of 0x80 or above reaches the C entry as a negative 32-bit value, in
// a register (first parameter) and in the sixth stack slot (last).
TEST_F(SparseAdapterCases, CharactersArriveSignExtended) {
    AbiCall abi = call("WOX_SPARSE_D_BSR_NTD_SV_KER", {at_page_end<uint8_t>(0, 0xff), at_page_end<uint64_t>(1, 7),
                                                        at_page_end<uint64_t>(2, 8), at_page_end(3, 2.5), p(4),
                                                        p(5), p(6), p(7)});
    expect_result(abi, "wox_sparse_d_bsr_ntd_sv_ker");
    EXPECT_EQ(low32(wox_last_call.gpr[0]), 0xffffffffu) << "0xFF arrives as -1";

    uint64_t e = 0;
    std::vector<const void*> refs = {at_page_end<uint64_t>(0, 1), at_page_end<uint64_t>(1, 2),
                                     at_page_end<uint64_t>(2, 3), at_page_end(3, 1.5f)};
    for (int i = 4; i < 10; ++i) refs.push_back(p(i));
    refs.push_back(at_page_end<int32_t>(10, -3));
    refs.push_back(integer(11, 9, e));
    refs.push_back(at_page_end<uint8_t>(12, 0x80));
    abi = call("WOX_SPARSE_S_BSR_NT_SV_NOOPT", refs);
    expect_result(abi, "wox_sparse_s_bsr_nt_sv_noopt");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(wox_last_call.gpr[i], static_cast<uint64_t>(i + 1));
    EXPECT_EQ(wox_last_call.gpr[3], word(p(4)));
    EXPECT_EQ(wox_last_call.stack[2], word(p(9)));
    EXPECT_EQ(low32(wox_last_call.stack[3]), static_cast<uint32_t>(-3));
    EXPECT_EQ(wox_last_call.stack[4], e);
    EXPECT_EQ(low32(wox_last_call.stack[5]), 0xffffff80u) << "0x80 arrives as -128";
}

// A z scalar takes two vector registers, real part first; a c scalar one.
TEST_F(SparseAdapterCases, ComplexScalarsFillTheirVectorRegisters) {
    struct DoubleComplex {
        double re, im;
    } z{1.25, -3.5};
    struct FloatComplex {
        float re, im;
    } c{0.5f, 4.0f};
    uint64_t row = 0, column = 0;
    const void* handle = at_page_end<uint64_t>(0, 42);
    AbiCall abi = call("WOX_SPARSE_Z_SET_VALUE",
                       {handle, integer(1, 3, row), integer(2, 4, column), at_page_end(3, z)});
    expect_result(abi, "wox_sparse_z_set_value");
    double re, im;
    std::memcpy(&re, wox_last_call.xmm[0], 8);
    std::memcpy(&im, wox_last_call.xmm[1], 8);
    EXPECT_EQ(re, 1.25);
    EXPECT_EQ(im, -3.5);
    EXPECT_EQ(wox_last_call.gpr[1], row);
    EXPECT_EQ(wox_last_call.gpr[2], column);

    abi = call("WOX_SPARSE_C_SET_VALUE", {handle, integer(1, 3, row), integer(2, 4, column), at_page_end(3, c)});
    expect_result(abi, "wox_sparse_c_set_value");
    FloatComplex got;
    std::memcpy(&got, wox_last_call.xmm[0], 8);
    EXPECT_EQ(got.re, 0.5f);
    EXPECT_EQ(got.im, 4.0f);
}

// E W D P P P P: the calling form; the sixth and seventh references reach
// the C entry on the stack as the caller passed them.
TEST_F(SparseAdapterCases, LuSmootherBuildsATwoSlotArea) {
    uint64_t w = 0;
    AbiCall abi = call("WOX_SPARSE_D_LU_SMOOTHER", {at_page_end<int32_t>(0, 10), integer(1, 77, w),
                                                     at_page_end(2, first), p(3), p(4), p(5), p(6)});
    expect_result(abi, "wox_sparse_d_lu_smoother");
    EXPECT_EQ(wox_last_call.gpr[0], 10u);
    EXPECT_EQ(wox_last_call.gpr[1], w);
    EXPECT_EQ(wox_last_call.gpr[2], first_eight(first));
    EXPECT_EQ(wox_last_call.gpr[3], 51u);
    EXPECT_EQ(wox_last_call.gpr[4], word(p(3)));
    EXPECT_EQ(wox_last_call.gpr[5], word(p(4)));
    EXPECT_EQ(wox_last_call.stack[0], word(p(5)));
    EXPECT_EQ(wox_last_call.stack[1], word(p(6)));
    EXPECT_NE(wox_last_call.entry_rsp, abi.rsp_before - 8);
}

// The z scalar of add_unsorted_ker leaves the integer sequence, so its
// twentieth reference moves from the fourteenth stack slot to the
// thirteenth; the tail form keeps the caller's frame.
TEST_F(SparseAdapterCases, AScalarMovesTheLaterReferencesUp) {
    std::vector<const void*> refs;
    for (int i = 0; i < 8; ++i) refs.push_back(at_page_end<uint64_t>(i, 100 + i));
    for (int i = 8; i < 18; ++i) refs.push_back(p(i));
    struct {
        double re, im;
    } z{2.0, 3.0};
    refs.push_back(at_page_end(18, z));
    refs.push_back(p(19));
    AbiCall abi = call("WOX_SPARSE_Z_ADD_UNSORTED_KER", refs);
    expect_result(abi, "wox_sparse_z_add_unsorted_ker");
    EXPECT_EQ(wox_last_call.entry_rsp, abi.rsp_before - 8);
    EXPECT_EQ(wox_last_call.stack[0], 106u);
    EXPECT_EQ(wox_last_call.stack[1], 107u);
    EXPECT_EQ(wox_last_call.stack[11], word(p(17)));
    EXPECT_EQ(wox_last_call.stack[12], word(p(19)));
}

// ---------------------------------------------------------------- interposition
// The adapter reaches the program's own definition of its C entry, in both
// forms; the library's C entry (and the back end) never see the call.
TEST_F(SparseAdapterCases, AnApplicationDefinitionOfTheCEntryReceivesTheCall) {
    using MvAdapter = int (*)(const int32_t*, const double*, void* const*, const Descriptor*, const double*,
                              const double*, double*);
    auto mv = reinterpret_cast<MvAdapter>(address_of("WOX_SPARSE_D_MV"));
    ASSERT_NE(mv, nullptr);
    double x[2] = {1, 2}, y[2] = {0, 0};
    void* handle = reinterpret_cast<void*>(0xabcdef0123456789ull);
    uint64_t backend_calls = wox_last_call.calls;
    application = {};
    EXPECT_EQ(mv(static_cast<const int32_t*>(at_page_end<int32_t>(0, 11)),
                 static_cast<const double*>(at_page_end(1, 0.5)), &handle,
                 static_cast<const Descriptor*>(at_page_end(3, first)), x,
                 static_cast<const double*>(at_page_end(5, -2.0)), y),
              0x5eed);
    EXPECT_EQ(application.calls, 1);
    EXPECT_EQ(application.e1, 11);
    EXPECT_EQ(application.s1, 0.5);
    EXPECT_EQ(application.w1, handle);
    EXPECT_EQ(application.descriptor.type, 20);
    EXPECT_EQ(application.descriptor.mode, 41);
    EXPECT_EQ(application.descriptor.diagonal, 51);
    EXPECT_EQ(application.p1, x);
    EXPECT_EQ(application.s2, -2.0);
    EXPECT_EQ(application.p2, y);

    using HintAdapter = int (*)(void* const*, const int32_t*, const Descriptor*, const int32_t*, const void*,
                                const void*);
    auto hint = reinterpret_cast<HintAdapter>(address_of("WOX_SPARSE_SET_MM_HINT"));
    ASSERT_NE(hint, nullptr);
    uint64_t columns = 0, calls = 0;
    application = {};
    EXPECT_EQ(hint(&handle, static_cast<const int32_t*>(at_page_end<int32_t>(1, 10)),
                   static_cast<const Descriptor*>(at_page_end(2, second)),
                   static_cast<const int32_t*>(at_page_end<int32_t>(3, 101)), integer(4, 8, columns),
                   integer(5, 1000, calls)),
              0x5eee);
    EXPECT_EQ(application.calls, 1);
    EXPECT_EQ(application.w1, handle);
    EXPECT_EQ(application.e1, 10);
    EXPECT_EQ(application.descriptor.type, -7);
    EXPECT_EQ(application.descriptor.diagonal, -52);
    EXPECT_EQ(application.e2, 101);
    EXPECT_EQ(application.w2, static_cast<int64_t>(columns));
    EXPECT_EQ(application.w3, static_cast<int64_t>(calls));
    EXPECT_EQ(wox_last_call.calls, backend_calls) << "the library's C entry was called";
}

// ---------------------------------------------------------------- failures
std::atomic<int> handler_calls{0};
int returning_handler(int) {
    handler_calls.fetch_add(1);
    return 0;
}

bool empty_stand_ins() {
    const char* path = std::getenv("LD_LIBRARY_PATH");
    return path && std::string(path).find("/recording-empty") != std::string::npos;
}

// With the routine missing and an exit handler that returns, every adapter
// returns what its C entry returns: 0 in both integer and both vector result
// registers, the exit service having run once (in the resolver).
TEST(SparseAdapterFailures, EveryAdapterReturnsItsEntrysSilentZero) {
    if (!empty_stand_ins()) GTEST_SKIP() << "runs with the empty stand-ins";
    QuietStdout quiet;
    WOX_Set_Exit_Handler(returning_handler);
    uint64_t seed = 500;
    for (const Adapter& a : adapters()) {
        if (application_defined(a.entry)) continue;
        SCOPED_TRACE(a.name);
        AdapterCall call(a, WLayout::kMixed, seed++);
        int before = handler_calls.load();
        wox_abi_call(&call.abi());
        const AbiCall& abi = call.abi();
        EXPECT_EQ(handler_calls.load() - before, 1);
        EXPECT_EQ(abi.ret_rax, 0u);
        EXPECT_EQ(abi.ret_rdx, 0u);
        static const uint8_t zero[16] = {};
        EXPECT_EQ(std::memcmp(abi.ret_xmm0, zero, 16), 0);
        EXPECT_EQ(std::memcmp(abi.ret_xmm1, zero, 16), 0);
        EXPECT_EQ(abi.rsp_after, abi.rsp_before);
        EXPECT_EQ(std::memcmp(abi.callee_saved_after, abi.callee_saved, sizeof abi.callee_saved), 0);
        if (HasFailure()) return;
    }
}

}  // namespace
