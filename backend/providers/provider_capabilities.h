// What a provider offers beside its routines, found once when it is chosen
// for a group and kept with the group's state (provider_sets.h): the
// functions its threads are read and set with, and what it says of itself
// for the version description. Both follow the provider's row of the model
// (providers.tbl); a provider whose libraries may be any other provider's
// takes the row of the first other provider its libraries turn out to be.
#pragma once

#include <cstdint>

#include "provider_model.h"
#include "thread_requests.h"

namespace wox_backend {

// A provider's thread control: its own functions (int or int64_t), FFTW3's
// planner for the plans to come, or none.
class ThreadControl {
   public:
    bool controls_threads() const { return set_int_ || set_int64_ || plan_set_; }

    // The threads it computes with; 1 without thread control.
    int current() const;

    // Brings it to the count wanted, or back to the one it was opened with
    // once none is wanted any more after one was applied; the decision
    // trace names the provider, the group, the call that asked and `when`.
    void bring_to(const WantedCount& wanted, const char* provider, ProviderGroup group, const char* when);

   private:
    friend class CapabilityFinder;
    void set(int threads) const;

    int (*get_int_)(void) = nullptr;
    void (*set_int_)(int) = nullptr;
    int64_t (*get_int64_)(void) = nullptr;
    void (*set_int64_)(int64_t) = nullptr;
    int (*plan_init_)(void) = nullptr;
    int (*plan_get_)(void) = nullptr;
    void (*plan_set_)(int) = nullptr;
    int opened_with_ = 0;  // the count before any setting reached it; 0: unknown
    int applied_ = 0;      // the count last applied; 0: none
};

// What a provider says of itself, as a row's version form reads; form none:
// LAPACK's ilaver_ alone.
struct VersionSource {
    VersionForm form = VersionForm::none;
    const char* label = nullptr;          // of the row whose form it is
    const char* (*text)(void) = nullptr;  // the description and version forms
    const char* string = nullptr;         // the string form
};

struct ProviderCapabilities {
    const char* provider = nullptr;  // its name, null while none is chosen
    // The row whose routines its libraries hold: its own, or the row it
    // takes; null for one whose libraries are no other provider's.
    const char* implementation = nullptr;
    ThreadControl threads;
    VersionSource version;
};

// The model's row of a provider, by its name; null for a name it lacks.
const ProviderModel* provider_model(const char* name);

// The capabilities of `provider`, just opened for `group`, looked up in its
// open libraries `handles` (its first library first), each with its
// dependencies in the dynamic loader's order: the functions of a system
// library that is OpenBLAS live in the libopenblas.so.0 it needs.
ProviderCapabilities find_capabilities(const char* provider, ProviderGroup group, void* const* handles, int count);

}  // namespace wox_backend
