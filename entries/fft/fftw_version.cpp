// The FFTW3 support record, the plan record's constructor and destructor,
// and the version strings. The constructor and destructor are reached only
// through the addresses stored in the records; they obtain and release
// memory through the exported entries fftw_malloc, fftw_free and
// DftiFreeDescriptor, so that an application's own definitions serve.
#include <cstdint>

#include "wox_dfti.h"
#include "wox_fftw3.h"

namespace {

void delete_plan(wox_fftw3_plan_record* record);

wox_fftw3_plan_record* new_plan() {
    auto* record = static_cast<wox_fftw3_plan_record*>(fftw_malloc(sizeof(wox_fftw3_plan_record)));
    if (!record) return nullptr;
    record->descriptor = nullptr;
    record->private_a = nullptr;
    record->private_b = nullptr;
    record->private_c = nullptr;
    record->private_d = nullptr;
    record->buffer_a = nullptr;
    record->buffer_b = nullptr;
    record->buffer_c = nullptr;
    record->private_e = nullptr;
    record->destroy_hook = delete_plan;
    record->private_f = nullptr;
    // private_g is left as the allocator returned it.
    return record;
}

void delete_plan(wox_fftw3_plan_record* record) {
    if (!record) return;
    if (record->buffer_c) fftw_free(record->buffer_c);
    if (record->buffer_b) fftw_free(record->buffer_b);
    if (record->buffer_a) fftw_free(record->buffer_a);
    if (record->descriptor)
        DftiFreeDescriptor(reinterpret_cast<dfti_descriptor_handle*>(&record->descriptor));
    fftw_free(record);
}

static_assert(sizeof(wox_fftw3_plan_record) == 96);
static_assert(offsetof(wox_fftw3_plan_record, buffer_a) == 40);
static_assert(offsetof(wox_fftw3_plan_record, destroy_hook) == 72);
static_assert(sizeof(wox_fftw3_support) == 40);
static_assert(offsetof(wox_fftw3_support, new_plan_hook) == 24);
static_assert(offsetof(wox_fftw3_support, default_alignment) == 32);

}  // namespace

extern "C" {

// Written by the loader's relocation only; read by the allocation functions.
WOX_API wox_fftw3_support fftw3_wox = {0, 1, 0, 1, new_plan, 64, 0};

WOX_API extern const char fftw_version[] = "FFTW 3.3.4 wrappers to  Orvik Tavrel";
WOX_API extern const char fftwf_version[] = "FFTW 3.3.4 wrappers to  Orvik Tavrel";
WOX_API extern const char fftw_cc[] = "";
WOX_API extern const char fftwf_cc[] = "";
WOX_API extern const char fftw_codelet_optim[] = "";
WOX_API extern const char fftwf_codelet_optim[] = "";

}  // extern "C"
