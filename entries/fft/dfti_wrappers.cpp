// The DFTI C entries with a variable argument list. Each decodes its
// variable arguments, checks what it can of the call (the descriptor header's
// signature, the parameter number, the dimension) and calls the back-end
// routine of its own name with an explicit argument list, as a variadic call.
//
// Host wrappers: a failed resolution returns 7 (the resolver has already
// called the exit service); the routine's result is returned as its low 32
// bits, sign-extended. Offload compute wrappers: a failed resolution calls
// the exit service once more and returns 0; the routine's result is returned
// whole.
#include <cstdarg>
#include <cstdint>

#include "fft_slots.h"
#include "wox_dfti.h"

using namespace wox_fft;

namespace {

// Statuses of the wrappers' own.
constexpr int64_t kInvalidConfiguration = 2;
// Returned for a null handle pointer at creation, a rejected parameter number, a null answer
// address in DftiGetValue, and a null further address in the offload compute wrappers.
constexpr int64_t kInconsistentConfiguration = 3;
// Returned for a null handle in the compute wrappers, for a handle without the signature in
// DftiSetValue and DftiGetValue, and for an offload data-argument count the switch has no case
// for.
constexpr int64_t kBadDescriptor = 5;
// The host wrappers return this when resolution fails.
constexpr int64_t kInternalError = 7;

// The descriptor header fields the wrappers read.
constexpr size_t kDataArgumentCount = 48;
constexpr size_t kSignature = 56;
constexpr size_t kOperations = 152;
// This offset is applied to the address read at kOperations, not to the handle itself.
constexpr size_t kQueryRoutine = 72;  // within the operation table
// Its 32-bit value is written as DftiGetValue's answer for parameter 17.
constexpr size_t kParameter17 = 240;
// Only the kFlagBit bit of this word is tested; if it is set, parameter 28 answers 51, and
// otherwise 52.
constexpr size_t kFlags = 684;
constexpr int32_t kSignatureValue = 0x00544644;  // "DFT\0"
constexpr int32_t kFlagBit = 16;

using CreateFn = int64_t (*)(void*, int, int, int64_t, ...);
using Create1dFn = int64_t (*)(void*, int, ...);
using CreateMdFn = int64_t (*)(void*, int, int64_t, ...);
using ValueFn = int64_t (*)(void*, int, ...);
using ComputeFn = int64_t (*)(void*, void*, ...);
using QueryFn = int32_t (*)(void*, void*, int);

// Each entry passes its own slot by reference to resolve, together with the routine's name, so
// entries that share a helper still resolve separately.
void* slot_create = nullptr;
void* slot_create_d_1d = nullptr;
void* slot_create_s_1d = nullptr;
void* slot_create_d_md = nullptr;
void* slot_create_s_md = nullptr;
void* slot_set_value = nullptr;
void* slot_get_value = nullptr;
void* slot_forward = nullptr;
void* slot_backward = nullptr;
// The two offload slots are resolved with kDevice and kDftDevice, while every other slot uses
// kHost.
void* slot_forward_offload = nullptr;
void* slot_backward_offload = nullptr;

// Host wrappers pass on the low 32 bits of the back end's status.
inline int64_t host_status(int64_t status) { return static_cast<int32_t>(status); }

// A descriptor the set and get wrappers accept: not null, with the signature.
bool is_dfti_descriptor(const void* handle) {
    // Null is tested first, so the header is never read through a null handle.
    return handle && header_int(handle, kSignature) == kSignatureValue;
}

// The dimension test of the creation wrappers: the low 32 bits, signed.
bool dimension_in_range(int64_t dimension) {
    // Only the low word counts: 0x1_00000003 passes as 3, while 0 and 8 fail. The creation
    // wrappers still pass on the full 64-bit value.
    int32_t low = static_cast<int32_t>(dimension);
    return low >= 1 && low <= 7;
}

// What DftiSetValue takes for a parameter number, and what DftiGetValue does.
enum class SetKind { kRejected, kInt32, kWord, kDouble };
// Passed goes straight to the back end, QueryThenPassed calls the descriptor's query routine
// first, and the last two kinds are answered here from the header.
enum class GetKind { kRejected, kPassed, kQueryThenPassed, kHeaderValue, kFlagAnswer };

// get_kind refuses any number above this, and so does set_kind's default.
constexpr unsigned kLastParameter = 28;

// The kind fixes the type that va_arg reads the value with, so it has to match what the caller
// passed. Reading a double as an int is undefined under the variadic rules.
SetKind set_kind(unsigned parameter) {
    switch (parameter) {
        case 0: case 3: case 8: case 9: case 10: case 11: case 17: case 18: case 19:
        case 21: case 22: case 28:
            return SetKind::kInt32;
        case 1: case 7: case 12: case 13: case 14: case 15: case 20: case 26: case 27:
            return SetKind::kWord;
        case 4: case 5:
            return SetKind::kDouble;
        default:  // 2, 6, 16, 23, 24, 25 and every number above 28
            return SetKind::kRejected;
    }
}

// The listed cases are matched before the range test, so 6, 16, 24 and 25 are refused even though
// they are at most 28. For example, 20 gives kPassed and 29 gives kRejected.
GetKind get_kind(unsigned parameter) {
    switch (parameter) {
        case 4: case 5: return GetKind::kQueryThenPassed;
        case 17: return GetKind::kHeaderValue;
        case 28: return GetKind::kFlagAnswer;
        case 6: case 16: case 24: case 25: return GetKind::kRejected;
        default: return parameter <= kLastParameter ? GetKind::kPassed : GetKind::kRejected;
    }
}

// The header's data-argument count sets how many extra addresses are read. A count of 1 or less
// acts as 1, a count of 3 reads y and z, and any count above 4 acts as 4.
int64_t host_compute(void*& slot, const char* name, void* handle, void* x, va_list arguments) {
    // This check comes before resolution, so a null handle returns 5 without the routine being
    // resolved.
    if (!handle) return kBadDescriptor;
    auto routine = resolve<ComputeFn>(slot, name, kHost);
    if (!routine) return kInternalError;
    // The header is read only after the null check.
    int32_t count = header_int(handle, kDataArgumentCount);
    int64_t status;
    if (count <= 1) {
        status = routine(handle, x);
    } else if (count == 2) {
        void* y = va_arg(arguments, void*);
        status = routine(handle, x, y);
    } else if (count == 3) {
        void* y = va_arg(arguments, void*);
        void* z = va_arg(arguments, void*);
        status = routine(handle, x, y, z);
    } else {
        void* y = va_arg(arguments, void*);
        void* z = va_arg(arguments, void*);
        void* w = va_arg(arguments, void*);
        status = routine(handle, x, y, z, w);
    }
    // For example, a back-end status of 0x1_00000003 comes back as 3.
    return host_status(status);
}

int64_t offload_compute(void*& slot, const char* name, void* handle, void* x, va_list arguments) {
    // The header is read below; a null handle is refused as the host forms
    // refuse it, before anything else.
    if (!handle) return kBadDescriptor;
    auto routine = resolve<ComputeFn>(slot, name, kDevice, kDftDevice);
    // Unlike the host forms, the wrapper itself calls the exit service and then returns 0, not 7.
    if (!routine) {
        wox_serv_iface_exit(2);
        return 0;
    }
    int32_t count = header_int(handle, kDataArgumentCount);
    void* further[3] = {};
    // As many further addresses as count - 1, at most three, none for a
    // count of 1 or less; written so that no 32-bit count overflows.
    int taken = count <= 1 ? 0 : (count >= 4 ? 3 : count - 1);
    // Each address is checked as it is read. A null one returns 3 at once and leaves the remaining
    // addresses and the offload argument unread.
    for (int i = 0; i < taken; ++i) {
        further[i] = va_arg(arguments, void*);
        if (!further[i]) return kInconsistentConfiguration;
    }
    // The offload argument always comes after the further addresses. With a count of 2, further[0]
    // is read first, then this, and the routine gets four arguments.
    void* offload = va_arg(arguments, void*);
    // The routine's result is returned whole, without host_status.
    switch (count) {
        case 1: return routine(handle, x, offload);
        case 2: return routine(handle, x, further[0], offload);
        case 4: return routine(handle, x, further[0], further[1], further[2], offload);
        default: return kBadDescriptor;
    }
}

}  // namespace

extern "C" {

WOX_API int64_t DftiCreateDescriptor(dfti_descriptor_handle* handle, int precision, int domain,
                                     int64_t dimension, ...) {
    // Resolution comes first, so a failed one returns 7 even when the handle pointer is null.
    // After that, a null pointer returns 3, and then the dimension test returns 2.
    auto routine = resolve<CreateFn>(slot_create, "DftiCreateDescriptor", kHost);
    if (!routine) return kInternalError;
    if (!handle) return kInconsistentConfiguration;
    if (!dimension_in_range(dimension)) return kInvalidConfiguration;
    va_list arguments;
    va_start(arguments, dimension);
    // Only one word is read from the list and passed on as the fifth argument, whatever the
    // dimension is.
    int64_t lengths = va_arg(arguments, int64_t);
    va_end(arguments);
    return host_status(routine(handle, precision, domain, dimension, lengths));
}

// This follows the same order as DftiCreateDescriptor but has no dimension test. The length is
// read as int64_t, so the caller has to pass a 64-bit value.
static int64_t create_1d(void*& slot, const char* name, dfti_descriptor_handle* handle, int domain,
                         va_list arguments) {
    auto routine = resolve<Create1dFn>(slot, name, kHost);
    if (!routine) return kInternalError;
    if (!handle) return kInconsistentConfiguration;
    int64_t length = va_arg(arguments, int64_t);
    return host_status(routine(handle, domain, length));
}

static int64_t create_md(void*& slot, const char* name, dfti_descriptor_handle* handle, int domain,
                         int64_t dimension, va_list arguments) {
    auto routine = resolve<CreateMdFn>(slot, name, kHost);
    if (!routine) return kInternalError;
    if (!handle) return kInconsistentConfiguration;
    // For example, a dimension of 8 returns 2 before anything is read from the list.
    if (!dimension_in_range(dimension)) return kInvalidConfiguration;
    int64_t lengths = va_arg(arguments, int64_t);
    return host_status(routine(handle, domain, dimension, lengths));
}

// The d and s forms share create_1d but pass their own slot and name, so each one resolves its own
// back-end routine.
WOX_API int64_t DftiCreateDescriptor_d_1d(dfti_descriptor_handle* handle, int domain, ...) {
    va_list arguments;
    va_start(arguments, domain);
    int64_t status = create_1d(slot_create_d_1d, "DftiCreateDescriptor_d_1d", handle, domain, arguments);
    va_end(arguments);
    return status;
}

WOX_API int64_t DftiCreateDescriptor_s_1d(dfti_descriptor_handle* handle, int domain, ...) {
    va_list arguments;
    va_start(arguments, domain);
    int64_t status = create_1d(slot_create_s_1d, "DftiCreateDescriptor_s_1d", handle, domain, arguments);
    va_end(arguments);
    return status;
}

WOX_API int64_t DftiCreateDescriptor_d_md(dfti_descriptor_handle* handle, int domain, int64_t dimension,
                                          ...) {
    va_list arguments;
    va_start(arguments, dimension);
    int64_t status =
        create_md(slot_create_d_md, "DftiCreateDescriptor_d_md", handle, domain, dimension, arguments);
    va_end(arguments);
    return status;
}

WOX_API int64_t DftiCreateDescriptor_s_md(dfti_descriptor_handle* handle, int domain, int64_t dimension,
                                          ...) {
    va_list arguments;
    va_start(arguments, dimension);
    int64_t status =
        create_md(slot_create_s_md, "DftiCreateDescriptor_s_md", handle, domain, dimension, arguments);
    va_end(arguments);
    return status;
}

WOX_API int64_t DftiSetValue(dfti_descriptor_handle handle, int parameter, ...) {
    // The signature is checked before resolution, so a bad handle returns 5 even when resolution
    // would fail.
    if (!is_dfti_descriptor(handle)) return kBadDescriptor;
    auto routine = resolve<ValueFn>(slot_set_value, "DftiSetValue", kHost);
    if (!routine) return kInternalError;
    va_list arguments;
    va_start(arguments, parameter);
    int64_t status;
    // A negative parameter becomes a large unsigned value and is rejected. For example, -1 becomes
    // 4294967295 and returns 3.
    switch (set_kind(static_cast<unsigned>(parameter))) {
        case SetKind::kInt32: status = routine(handle, parameter, va_arg(arguments, int)); break;
        case SetKind::kWord: status = routine(handle, parameter, va_arg(arguments, int64_t)); break;
        case SetKind::kDouble: status = routine(handle, parameter, va_arg(arguments, double)); break;
        // va_end is called here because this path returns without reaching the va_end below.
        default: va_end(arguments); return kInconsistentConfiguration;
    }
    va_end(arguments);
    return host_status(status);
}

WOX_API int64_t DftiGetValue(dfti_descriptor_handle handle, int parameter, ...) {
    // Unlike DftiSetValue, resolution comes first here, so a failed resolution returns 7 even for
    // a handle without the signature.
    auto routine = resolve<ValueFn>(slot_get_value, "DftiGetValue", kHost);
    if (!routine) return kInternalError;
    va_list arguments;
    va_start(arguments, parameter);
    int64_t status = 0;
    unsigned number = static_cast<unsigned>(parameter);
    if (number == 23) {
        // Passed on before any check of the handle.
        status = host_status(routine(handle, parameter, va_arg(arguments, void*)));
    } else if (!is_dfti_descriptor(handle)) {
        status = kBadDescriptor;
    } else {
        switch (get_kind(number)) {
            case GetKind::kQueryThenPassed: {
                // The query routine is reached through two reads: the table address at offset 152
                // of the header, then the routine's address at offset 72 of that table. If either
                // is null, the query is skipped.
                void* operations = header_address(handle, kOperations);
                QueryFn query = operations ? reinterpret_cast<QueryFn>(header_address(operations, kQueryRoutine))
                                           : nullptr;
                if (query) {
                    // The query writes into this local and its return value is discarded. The
                    // caller's answer address is filled only by the back-end routine afterwards.
                    int64_t scratch = 0;
                    query(handle, &scratch, parameter);
                }
                status = host_status(routine(handle, parameter, va_arg(arguments, void*)));
                break;
            }
            case GetKind::kPassed:
                status = host_status(routine(handle, parameter, va_arg(arguments, void*)));
                break;
            case GetKind::kHeaderValue:
            case GetKind::kFlagAnswer: {
                // Answered here; a null answer address is refused, not written.
                int32_t* answer = va_arg(arguments, int32_t*);
                // No header value is written in this case.
                if (!answer) {
                    status = kInconsistentConfiguration;
                } else if (number == 17) {
                    *answer = header_int(handle, kParameter17);
                } else {
                    *answer = (header_int(handle, kFlags) & kFlagBit) ? 51 : 52;
                }
                break;
            }
            // This is reached for the numbers get_kind rejects: 6, 16, 24, 25 and anything above
            // 28.
            default:
                status = kInconsistentConfiguration;
        }
    }
    // A single va_end here serves every branch, because none of them returns early.
    va_end(arguments);
    return status;
}

// The forward and backward forms share host_compute but keep separate slots and names.
WOX_API int64_t DftiComputeForward(dfti_descriptor_handle handle, void* x, ...) {
    va_list arguments;
    va_start(arguments, x);
    int64_t status = host_compute(slot_forward, "DftiComputeForward", handle, x, arguments);
    va_end(arguments);
    return status;
}

WOX_API int64_t DftiComputeBackward(dfti_descriptor_handle handle, void* x, ...) {
    va_list arguments;
    va_start(arguments, x);
    int64_t status = host_compute(slot_backward, "DftiComputeBackward", handle, x, arguments);
    va_end(arguments);
    return status;
}

// The offload forms keep their own slots, which are resolved with the device arguments inside
// offload_compute.
WOX_API int64_t wox_DftiComputeForward_omp_offload(dfti_descriptor_handle handle, void* x, ...) {
    va_list arguments;
    va_start(arguments, x);
    int64_t status =
        offload_compute(slot_forward_offload, "wox_DftiComputeForward_omp_offload", handle, x, arguments);
    va_end(arguments);
    return status;
}

WOX_API int64_t wox_DftiComputeBackward_omp_offload(dfti_descriptor_handle handle, void* x, ...) {
    va_list arguments;
    va_start(arguments, x);
    int64_t status =
        offload_compute(slot_backward_offload, "wox_DftiComputeBackward_omp_offload", handle, x, arguments);
    va_end(arguments);
    return status;
}

}  // extern "C"
