#include "provider_threads.h"

#include <cstdint>

#include "decision_trace.h"
#include "dynamic_loader.h"

namespace wox_backend {

namespace {

// A provider's thread control, found when it opens (the functions its
// row of the provider model names, taking and returning int or int64_t);
// FFTW3's setter lives in its threads library, looked up only when a count
// must reach it.
struct ThreadControl {
    const char* provider = nullptr;  // null while the group's provider is not open
    int (*get_int)(void) = nullptr;
    void (*set_int)(int) = nullptr;
    int64_t (*get_int64)(void) = nullptr;
    void (*set_int64)(int64_t) = nullptr;
    int (*fftw_init)(void) = nullptr;
    void (*fftw_set)(int) = nullptr;
    int (*fftw_get)(void) = nullptr;
    int opened_with = 0;  // the count before any setting reached it; 0: unknown
    int applied = 0;      // the count last applied; 0: none

    bool controls_threads() const { return set_int || set_int64 || fftw_set; }
    int current() const {
        int64_t threads = 1;
        if (get_int) {
            threads = get_int();
        } else if (get_int64) {
            threads = get_int64();  // BLIS: -1 while nothing was set: one thread
        } else if (fftw_get) {
            threads = fftw_get();
        }
        return threads < 1 ? 1 : static_cast<int>(threads);
    }
    void set(int threads) const {
        if (set_int) {
            set_int(threads);
        } else if (set_int64) {
            set_int64(threads);
        } else if (fftw_set) {
            if (fftw_init) fftw_init();
            fftw_set(threads);
        }
    }
};

// Everything below is read and written under the provider lock.
struct Requests {
    int all = 0, blas = 0, fft = 0;  // 0: none asked
    const char* all_origin = nullptr;
    const char* blas_origin = nullptr;
    const char* fft_origin = nullptr;
};
Requests requests;
ThreadControl controls[kGroupCount];

bool is_fft_group(ProviderGroup group) { return group == ProviderGroup::fftw || group == ProviderGroup::fftwf; }

const char* group_title(ProviderGroup group) {
    switch (group) {
        case ProviderGroup::lp64: return "BLAS and LAPACK, 32-bit integers";
        case ProviderGroup::ilp64: return "BLAS and LAPACK, 64-bit integers";
        case ProviderGroup::fftw: return "FFTW3 plans, double precision";
        case ProviderGroup::fftwf: return "FFTW3 plans, single precision";
    }
    return "?";
}

// The count the group's provider must compute with, and the call that
// asked for it; 0 when nothing asks for one.
int wanted_count(ProviderGroup group, const char** origin) {
    if (sequential_layer()) {
        *origin = "the sequential threading layer";
        return 1;
    }
    const bool fft = is_fft_group(group);
    const int own = fft ? requests.fft : requests.blas;
    if (own > 0) {
        *origin = fft ? requests.fft_origin : requests.blas_origin;
        return own;
    }
    *origin = requests.all_origin;
    return requests.all;
}

// The thread functions `row` names, when the provider's libraries define
// both.
bool find_own_control(const ProviderModel& row, ProviderGroup group, ThreadControl& control) {
    if (row.threads != ThreadControlForm::own_int && row.threads != ThreadControlForm::own_int64) return false;
    void* get = find_in_provider(control.provider, group, row.threads_get);
    void* set = find_in_provider(control.provider, group, row.threads_set);
    if (!get || !set) return false;
    if (row.threads == ThreadControlForm::own_int) {
        control.get_int = reinterpret_cast<int (*)(void)>(get);
        control.set_int = reinterpret_cast<void (*)(int)>(set);
    } else {
        control.get_int64 = reinterpret_cast<int64_t (*)(void)>(get);
        control.set_int64 = reinterpret_cast<void (*)(int64_t)>(set);
    }
    return true;
}

// The thread control of a BLAS and LAPACK provider, as its row of the model
// says: its own, none, or the first other row's whose functions its
// libraries define.
void find_blas_control(ProviderGroup group, ThreadControl& control) {
    const ProviderModel* row = provider_model(control.provider);
    if (!row) return;
    if (row->threads != ThreadControlForm::any) {
        find_own_control(*row, group, control);
        return;
    }
    for (const ProviderModel& other : kProviderModel)
        if (&other != row && find_own_control(other, group, control)) return;
}

// FFTW3's planner setter and query, from its threads library (opened now
// when needed).
void find_fftw_control(ProviderGroup group, ThreadControl& control) {
    if (control.fftw_set) return;
    const bool single = group == ProviderGroup::fftwf;
    control.fftw_init = reinterpret_cast<int (*)(void)>(
        find_in_provider(control.provider, group, single ? "fftwf_init_threads" : "fftw_init_threads"));
    control.fftw_get = reinterpret_cast<int (*)(void)>(
        find_in_provider(control.provider, group, single ? "fftwf_planner_nthreads" : "fftw_planner_nthreads"));
    control.fftw_set = reinterpret_cast<void (*)(int)>(
        find_in_provider(control.provider, group, single ? "fftwf_plan_with_nthreads" : "fftw_plan_with_nthreads"));
    if (control.fftw_set && control.opened_with == 0) control.opened_with = control.fftw_get ? control.current() : 1;
}

// Brings the group's open provider to the count asked for: the count
// wanted, or the one it was opened with once no count is asked for.
void apply(ProviderGroup group, const char* when) {
    ThreadControl& control = controls[static_cast<int>(group)];
    if (!control.provider) return;
    const char* origin = nullptr;
    int threads = wanted_count(group, &origin);
    if (threads == 0) {
        if (control.applied == 0) return;  // nothing asked for, nothing changed
        threads = control.opened_with > 0 ? control.opened_with : 1;
        origin = "the provider's own count, restored: no count is asked for any more";
    }
    if (is_fft_group(group)) find_fftw_control(group, control);
    if (!control.controls_threads()) return;
    control.set(threads);
    control.applied = threads;
    trace_decision("%d thread%s for the %s provider (%s), from %s, %s", threads, threads == 1 ? "" : "s",
                   control.provider, group_title(group), origin ? origin : "?", when);
}

struct Setting {
    ThreadTarget target;
    int threads;
    const char* origin;
};

void record_and_apply(void* context) {
    const Setting& setting = *static_cast<const Setting*>(context);
    switch (setting.target) {
        case ThreadTarget::all:
            if (setting.threads < 1) return;
            requests.all = setting.threads;
            requests.all_origin = setting.origin;
            break;
        case ThreadTarget::blas:
            requests.blas = setting.threads > 0 ? setting.threads : 0;
            requests.blas_origin = setting.origin;
            break;
        case ThreadTarget::fft:
            requests.fft = setting.threads > 0 ? setting.threads : 0;
            requests.fft_origin = setting.origin;
            break;
    }
    for (const GroupModel& model : kGroupModel) {
        const bool fft = is_fft_group(model.group);
        if (setting.target == ThreadTarget::all || fft == (setting.target == ThreadTarget::fft))
            apply(model.group, "applied at once");
    }
}

struct Query {
    ProviderGroup group;
    int threads;
};

void read_count(void* context) {
    auto& query = *static_cast<Query*>(context);
    const ThreadControl& control = controls[static_cast<int>(query.group)];
    if (control.provider) query.threads = control.current();
}

}  // namespace

bool sequential_layer() {
    auto ask = reinterpret_cast<int (*)(void)>(
        wox_process::dynamic_loader::symbol(RTLD_DEFAULT, "wox_backend_layer_is_sequential"));
    return ask && ask() != 0;
}

void apply_thread_settings(ProviderGroup group, const char* provider) {
    ThreadControl& control = controls[static_cast<int>(group)];
    control = ThreadControl{};
    control.provider = provider;
    if (!is_fft_group(group)) {
        find_blas_control(group, control);
        control.opened_with = control.current();
    }
    const char* origin = nullptr;
    // A count asked for before the open is applied now (FFTW3's threads
    // library is opened only then).
    if (wanted_count(group, &origin) > 0) apply(group, "applied as the provider opened");
}

void set_thread_count(ThreadTarget target, int threads, const char* origin) {
    Setting setting{target, threads, origin};
    with_provider_lock(record_and_apply, &setting);
}

int blas_threads(ProviderGroup group) {
    if (!primary_library(group)) return 0;
    Query query{group, 1};
    with_provider_lock(read_count, &query);
    return query.threads;
}

int fft_plan_threads() {
    auto planner = reinterpret_cast<int (*)(void)>(resolve_quietly(fftw_double, "fftw_planner_nthreads"));
    return planner ? planner() : 0;
}

}  // namespace wox_backend
