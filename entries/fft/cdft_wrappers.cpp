// The cluster DFT entries with a variable argument list. All five resolve
// their routines in the cluster-FFT core only. Each resolves its slot (the
// compute wrappers also the slot of the configuration getter) before looking
// at an argument; a slot left empty calls the exit service once more and
// returns 0. The routine is called as a variadic function and its 64-bit
// result returned unchanged.
#include <cstdarg>
#include <cstdint>

#include "fft_slots.h"
#include "wox_dfti.h"
#include "wox_rt_support.h"

using namespace wox_fft;

namespace {

constexpr int64_t kInvalidConfiguration = 2;
constexpr int64_t kInternalError = 7;

// The compute wrappers ask the getter for parameter 11; the answer 44 means
// the transform takes a separate output address.
constexpr int64_t kPlacementParameter = 11;
constexpr int32_t kSeparateOutput = 44;

// The communicator conversion routine: entry 62 of the back end's MPI
// wrapper table.
constexpr size_t kCommunicatorConversion = 61;

using CreateFn = int64_t (*)(int64_t, void*, int, int, int64_t, ...);
using ComputeFn = int64_t (*)(void*, void*, ...);
using GetterFn = int64_t (*)(void*, int64_t, ...);
using GetFn = int64_t (*)(void*, int, ...);
using SetFn = int64_t (*)(void*, int64_t, ...);
using ConvertFn = int64_t (*)(int64_t*);

void* slot_create = nullptr;
void* slot_forward = nullptr;
void* slot_forward_getter = nullptr;
void* slot_backward = nullptr;
void* slot_backward_getter = nullptr;
void* slot_get_value = nullptr;
void* slot_set_value = nullptr;

constexpr const char* kGetterName = "wox_cdft_DftiGetValueDM";

int64_t compute(void*& slot, const char* name, void*& getter_slot, void* handle, void* in,
                va_list arguments) {
    auto routine = resolve<ComputeFn>(slot, name, kClusterCore);
    auto getter = resolve<GetterFn>(getter_slot, kGetterName, kClusterCore);
    if (!routine || !getter) {
        wox_serv_iface_exit(2);
        return 0;
    }
    // Set before asking, so that an answer the getter did not write never
    // decides whether an output address is taken.
    int32_t placement = 0;
    int64_t status = getter(handle, kPlacementParameter, &placement);
    if (status != 0) return status;
    if (placement == kSeparateOutput) {
        void* out = va_arg(arguments, void*);
        return routine(handle, in, out);
    }
    return routine(handle, in);
}

}  // namespace

extern "C" {

WOX_API int64_t DftiCreateDescriptorDM(intptr_t communicator, dfti_cluster_handle* handle, int precision,
                                       int domain, int64_t dimension, ...) {
    auto routine = resolve<CreateFn>(slot_create, "wox_cdft_DftiCreateDescriptorDM", kClusterCore);
    if (!routine) {
        wox_serv_iface_exit(2);
        return 0;
    }
    int32_t rank = static_cast<int32_t>(dimension);
    if (rank < 1) return kInvalidConfiguration;
    // Through the exported name, so that an application's definition serves.
    void* const* table = static_cast<void* const*>(wox_serv_get_mpi_wrappers());
    ConvertFn convert = table ? reinterpret_cast<ConvertFn>(table[kCommunicatorConversion]) : nullptr;
    if (!convert) return kInternalError;  // only after an exit handler returned
    int64_t own_copy = static_cast<int64_t>(communicator);
    int64_t converted = convert(&own_copy);
    va_list arguments;
    va_start(arguments, dimension);
    int64_t lengths = va_arg(arguments, int64_t);
    va_end(arguments);
    return routine(converted, handle, precision, domain, static_cast<int64_t>(rank), lengths);
}

WOX_API int64_t DftiComputeForwardDM(dfti_cluster_handle handle, void* in, ...) {
    va_list arguments;
    va_start(arguments, in);
    int64_t status = compute(slot_forward, "DftiComputeForwardDM", slot_forward_getter, handle, in, arguments);
    va_end(arguments);
    return status;
}

WOX_API int64_t DftiComputeBackwardDM(dfti_cluster_handle handle, void* in, ...) {
    va_list arguments;
    va_start(arguments, in);
    int64_t status =
        compute(slot_backward, "DftiComputeBackwardDM", slot_backward_getter, handle, in, arguments);
    va_end(arguments);
    return status;
}

WOX_API int64_t DftiGetValueDM(dfti_cluster_handle handle, int parameter, ...) {
    auto routine = resolve<GetFn>(slot_get_value, kGetterName, kClusterCore);
    if (!routine) {
        wox_serv_iface_exit(2);
        return 0;
    }
    va_list arguments;
    va_start(arguments, parameter);
    void* answer = va_arg(arguments, void*);
    va_end(arguments);
    return routine(handle, parameter, answer);
}

WOX_API int64_t DftiSetValueDM(dfti_cluster_handle handle, int parameter, ...) {
    auto routine = resolve<SetFn>(slot_set_value, "DftiSetValueDM", kClusterCore);
    if (!routine) {
        wox_serv_iface_exit(2);
        return 0;
    }
    int64_t number = parameter;  // passed on sign-extended
    va_list arguments;
    va_start(arguments, parameter);
    int64_t status;
    switch (parameter) {
        case 4:
        case 5: status = routine(handle, number, va_arg(arguments, double)); break;
        case 11:
        case 18:
        case 19: status = routine(handle, number, va_arg(arguments, int)); break;
        case 1004: status = routine(handle, number, va_arg(arguments, int64_t)); break;
        default: status = kInvalidConfiguration;
    }
    va_end(arguments);
    return status;
}

// The other spellings of each wrapper: lower case, lower case with one
// underscore, upper case, upper case with one underscore; one function.
#define WOX_CDFT_SPELLINGS(target, lower, lower_, upper, upper_, params)                \
    WOX_API int64_t lower params __attribute__((alias(#target)));                      \
    WOX_API int64_t lower_ params __attribute__((alias(#target)));                     \
    WOX_API int64_t upper params __attribute__((alias(#target)));                      \
    WOX_API int64_t upper_ params __attribute__((alias(#target)));

WOX_CDFT_SPELLINGS(DftiCreateDescriptorDM, dfticreatedescriptordm, dfticreatedescriptordm_,
                   DFTICREATEDESCRIPTORDM, DFTICREATEDESCRIPTORDM_,
                   (intptr_t, dfti_cluster_handle*, int, int, int64_t, ...))
WOX_CDFT_SPELLINGS(DftiComputeForwardDM, dfticomputeforwarddm, dfticomputeforwarddm_,
                   DFTICOMPUTEFORWARDDM, DFTICOMPUTEFORWARDDM_, (dfti_cluster_handle, void*, ...))
WOX_CDFT_SPELLINGS(DftiComputeBackwardDM, dfticomputebackwarddm, dfticomputebackwarddm_,
                   DFTICOMPUTEBACKWARDDM, DFTICOMPUTEBACKWARDDM_, (dfti_cluster_handle, void*, ...))
WOX_CDFT_SPELLINGS(DftiGetValueDM, dftigetvaluedm, dftigetvaluedm_, DFTIGETVALUEDM, DFTIGETVALUEDM_,
                   (dfti_cluster_handle, int, ...))
WOX_CDFT_SPELLINGS(DftiSetValueDM, dftisetvaluedm, dftisetvaluedm_, DFTISETVALUEDM, DFTISETVALUEDM_,
                   (dfti_cluster_handle, int, ...))

}  // extern "C"
