#include "provider_capabilities.h"

#include <cstdio>
#include <cstring>

#include "decision_trace.h"
#include "dynamic_loader.h"

namespace wox_backend {

int ThreadControl::current() const {
    int64_t threads = 1;
    if (get_int_) {
        threads = get_int_();
    } else if (get_int64_) {
        threads = get_int64_();  // BLIS: -1 while nothing was set: one thread
    } else if (plan_get_) {
        threads = plan_get_();
    }
    if (threads < 1) return 1;
    return threads > INT32_MAX ? INT32_MAX : static_cast<int>(threads);
}

void ThreadControl::set(int threads) const {
    if (set_int_) {
        set_int_(threads);
    } else if (set_int64_) {
        set_int64_(threads);
    } else if (plan_set_) {
        if (plan_init_) plan_init_();
        plan_set_(threads);
    }
}

void ThreadControl::bring_to(const WantedCount& wanted, const char* provider, ProviderGroup group,
                             const char* when) {
    WantedCount count = wanted;
    if (count.threads == 0) {
        if (applied_ == 0) return;  // nothing asked for, nothing changed
        count = {opened_with_ > 0 ? opened_with_ : 1,
                 "the provider's own count, restored: no count is asked for any more"};
    }
    if (!controls_threads()) return;
    set(count.threads);
    applied_ = count.threads;
    trace_decision("%d thread%s for the %s provider of %s, from %s, %s", count.threads, count.threads == 1 ? "" : "s",
                   provider, kGroupModel[static_cast<int>(group)].description, count.origin ? count.origin : "?",
                   when);
}

// Looks the capabilities up in a provider's open libraries.
class CapabilityFinder {
   public:
    CapabilityFinder(void* const* handles, int count) : handles_(handles), count_(count) {}

    // The address of `symbol` in the first library that has it, itself or
    // through its dependencies; null where none does.
    void* find(const char* symbol) const {
        for (int index = 0; index < count_; ++index)
            if (void* address = wox_process::dynamic_loader::symbol(handles_[index], symbol)) return address;
        return nullptr;
    }

    // The row whose forms are the provider's own: its row, or for one whose
    // libraries may be any other provider's, the first other row whose
    // functions they define. Null for a provider the model lacks, or one
    // whose libraries are no other provider's.
    const ProviderModel* row_acting_for(const ProviderModel* own) const {
        if (!own || (own->threads != ThreadControlForm::any && own->version != VersionForm::any)) return own;
        for (const ProviderModel& other : kProviderModel)
            if (&other != own && defines_functions_of(other)) return &other;
        return nullptr;
    }

    // The thread control of the group's provider, whose thread form is
    // `row`'s (none for null), with the count it computes with now.
    ThreadControl thread_control(ProviderGroup group, const ProviderModel* row) const {
        ThreadControl control;
        if (fft_group(group)) {
            find_plan_functions(group, control);
        } else if (row) {
            find_thread_functions(*row, control);
        }
        control.opened_with_ = control.current();
        return control;
    }

    // What `row`'s version form reads in the libraries; form none where
    // they lack its symbol.
    VersionSource version_of(const ProviderModel& row) const {
        VersionSource source;
        void* found = row.version_symbol ? find(row.version_symbol) : nullptr;
        if (!found) return source;
        source.label = row.label;
        source.form = row.version;
        if (row.version == VersionForm::string) {
            source.string = static_cast<const char*>(found);
        } else {
            source.text = reinterpret_cast<const char* (*)(void)>(found);
        }
        return source;
    }

   private:
    // The functions of `row`'s own thread control, when the libraries define
    // both.
    void find_thread_functions(const ProviderModel& row, ThreadControl& control) const {
        if (row.threads != ThreadControlForm::own_int && row.threads != ThreadControlForm::own_int64) return;
        void* get = find(row.threads_get);
        void* set = find(row.threads_set);
        if (!get || !set) return;
        if (row.threads == ThreadControlForm::own_int) {
            control.get_int_ = reinterpret_cast<int (*)(void)>(get);
            control.set_int_ = reinterpret_cast<void (*)(int)>(set);
        } else {
            control.get_int64_ = reinterpret_cast<int64_t (*)(void)>(get);
            control.set_int64_ = reinterpret_cast<void (*)(int64_t)>(set);
        }
    }

    // FFTW3's planner functions of the group's precision: its routines'
    // prefix, then init_threads, planner_nthreads and plan_with_nthreads.
    void find_plan_functions(ProviderGroup group, ThreadControl& control) const {
        const char* prefix = kGroupModel[static_cast<int>(group)].routine_prefix;
        char name[64];
        std::snprintf(name, sizeof name, "%sinit_threads", prefix);
        control.plan_init_ = reinterpret_cast<int (*)(void)>(find(name));
        std::snprintf(name, sizeof name, "%splanner_nthreads", prefix);
        control.plan_get_ = reinterpret_cast<int (*)(void)>(find(name));
        std::snprintf(name, sizeof name, "%splan_with_nthreads", prefix);
        control.plan_set_ = reinterpret_cast<void (*)(int)>(find(name));
    }

    // Whether the libraries define what `row` is known by: its thread
    // functions where it has its own, its version symbol where it has one;
    // false for a row with neither.
    bool defines_functions_of(const ProviderModel& row) const {
        const bool own_threads =
            row.threads == ThreadControlForm::own_int || row.threads == ThreadControlForm::own_int64;
        if (!own_threads && !row.version_symbol) return false;
        if (own_threads && (!find(row.threads_get) || !find(row.threads_set))) return false;
        return !row.version_symbol || find(row.version_symbol);
    }

    void* const* handles_;
    int count_;
};

const ProviderModel* provider_model(const char* name) {
    for (const ProviderModel& row : kProviderModel)
        if (std::strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

ProviderCapabilities find_capabilities(const char* provider, ProviderGroup group, void* const* handles,
                                       int count) {
    const CapabilityFinder finder(handles, count);
    ProviderCapabilities found;
    found.provider = provider;
    const ProviderModel* own = provider_model(provider);
    const ProviderModel* acting = finder.row_acting_for(own);
    if (acting) found.implementation = acting->name;
    if (own) {
        found.threads = finder.thread_control(group, own->threads == ThreadControlForm::any ? acting : own);
        const ProviderModel* version = own->version == VersionForm::any ? acting : own;
        if (version) found.version = finder.version_of(*version);
    }
    if (own && acting != own)
        trace_decision("%s provider of %s: its libraries are %s's%s", provider,
                       kGroupModel[static_cast<int>(group)].description, acting ? acting->name : "no other provider",
                       acting ? ", whose thread control and version it takes" : "");
    return found;
}

}  // namespace wox_backend
