// Correcting a provider's bindings. Names are looked up only in the objects
// ahead of the provider (lookup_scope.h) and in the provider set, never in
// this product's libraries, whose large tables a lookup would page in.
//
// Any thread may open and close libraries meanwhile: the loaded objects are
// copied in one short walk and each is read only while it cannot be
// unmapped (object_snapshot.h). The provider's own objects, which the
// caller holds open, and those loaded with the program need no hold.
#include "binding_correction.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "call_time_lookup.h"
#include "decision_trace.h"

namespace wox_backend {

namespace {

const char* file_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

class Corrector {
   public:
    Corrector(ObjectSnapshot& objects, ProviderScope& scope, const ProviderSetView& set)
        : objects_(objects), scope_(scope), set_(set), tracing_(tracing_decisions()) {}
    Corrector(const Corrector&) = delete;
    Corrector& operator=(const Corrector&) = delete;
    ~Corrector() { std::free(bound_to_); }

    // Corrects what opening `opened` brought in: `opened` and the objects it
    // reaches, listed after it, through the libraries each needs.
    bool run(const ElfObject& opened, CorrectionFailure& failure) {
        const int root = objects_.index_of(opened);
        if (root < 0) return true;
        bound_to_ = static_cast<int*>(std::calloc(objects_.count(), sizeof(int)));
        if (!bound_to_) {
            failure.error = ENOMEM;
            return false;
        }
        for (int i = 0; i < set_.serving_count; ++i)
            if (const int serving = objects_.index_of(*set_.serving[i]); serving >= 0) objects_.held_by_caller(serving);
        first_serving_ = set_.serving_count > 0 ? objects_.index_of(*set_.serving[0]) : -1;
        objects_.held_by_caller(root);
        bool corrected = true;
        objects_.walk_needed(
            root,
            [&](int index) {
                if (index <= root) return false;
                objects_.held_by_caller(index);
                return true;
            },
            [&](int index) { return corrected = correct(index, failure); });
        return corrected;
    }

   private:
    // Binds one object's bindings; false when a write failed.
    bool correct(int index, CorrectionFailure& failure) {
        ElfObject object = *objects_.read(index);
        if (tracing_) std::memset(bound_to_, 0, sizeof(int) * objects_.count());
        looked_up_at_call_ = 0;
        bool written = true;
        object.for_each_binding([&](const ElfObject::Binding& binding) {
            if (!written) return;
            const uintptr_t target = reinterpret_cast<uintptr_t>(binding.target());
            const bool own = target >= object.extent_begin() && target < object.extent_end();
            const int holder = own ? index : objects_.holding(target);
            // A PLT slot into its own object may not be bound yet; any other
            // binding was bound by the loader, through the global scope first.
            if (!(binding.plt_slot && own)) {
                if (holder >= 0 && scope_.ahead_global(holder) && !scope_.of_other_width(holder)) return;
                if (holder >= 0 && holder == first_serving_ && scope_.closable_count() == 0) return;
            }
            if (object.loader_decides(binding)) return;
            const Bound bound = bound_for(SymbolName(object.symbol_name(binding)));
            if (!bound.address || reinterpret_cast<uintptr_t>(bound.address) == target) return;
            written = object.write(binding, bound.address);
            if (!tracing_) return;
            if (bound.supplier >= 0) ++bound_to_[bound.supplier];
            if (bound.at_call) ++looked_up_at_call_;
        });
        if (!written || !object.end_writes()) {
            failure.error = errno;
            std::snprintf(failure.object, sizeof failure.object, "%s", object.name());
            return false;
        }
        if (tracing_) report_corrected(index);
        return true;
    }

    struct Bound {
        void* address;
        int supplier;  // the object that defines it; -1 when not known
        bool at_call;  // an entry that looks the definition up at each call
    };

    // What a binding of `name` is bound to: the definition ahead, else the
    // set's own; for a module that can be closed, the entry that looks the
    // definition up at each call. Null where the binding stays.
    Bound bound_for(const SymbolName& name) {
        const ProviderScope::Definition ahead = scope_.first_definition(name);
        if (ahead.address && !scope_.closable(ahead.supplier)) return {ahead.address, ahead.supplier, false};
        void* own = nullptr;
        for (int i = 0; i < set_.serving_count && !own; ++i) own = set_.serving[i]->own_definition(name);
        if (!own) return {nullptr, -1, false};
        // Which set library defines it is looked up for the trace only.
        if (!ahead.address) return {own, tracing_ ? objects_.holding(reinterpret_cast<uintptr_t>(own)) : -1, false};
        if (void* entry = call_time_entry({name.text, own, set_.width})) return {entry, -1, true};
        if (!objects_.keep_for_good(ahead.supplier)) return {own, -1, false};
        trace_decision("the call-time entries are used up: %s is held open for good, its %s bound to",
                       objects_.name(ahead.supplier), name.text);
        return {ahead.address, ahead.supplier, false};
    }

    // One trace line: the object, and how many of its bindings went to the
    // lookup at each call and to each object.
    void report_corrected(int index) {
        char line[900];
        int length = 0;
        if (looked_up_at_call_) length = std::snprintf(line, sizeof line, "%d to a lookup at each call", looked_up_at_call_);
        for (int supplier = 0; supplier < objects_.count(); ++supplier) {
            if (!bound_to_[supplier] || length >= static_cast<int>(sizeof line)) continue;
            length += std::snprintf(line + length, sizeof line - length, "%s%d to %s", length ? ", " : "",
                                    bound_to_[supplier], file_name(objects_.name(supplier)));
        }
        if (length) trace_decision("bindings corrected in %s: %s", objects_.name(index), line);
    }

    ObjectSnapshot& objects_;
    ProviderScope& scope_;
    const ProviderSetView& set_;
    const bool tracing_;
    int* bound_to_ = nullptr;
    int looked_up_at_call_ = 0;
    int first_serving_ = -1;
};

// Whether an object loaded ahead of the C library replaces one of its
// functions (c_library_interposed()).
bool replaces_c_library_function(ObjectSnapshot& objects) {
    int c_library = -1, mathematics = -1;
    for (int i = 0; i < objects.count(); ++i) {
        if (std::strcmp(objects.soname(i), "libc.so.6") == 0 && c_library < 0) c_library = i;
        if (std::strcmp(objects.soname(i), "libm.so.6") == 0 && mathematics < 0) mathematics = i;
    }
    const ElfObject* replaced[2] = {c_library >= 0 ? objects.read(c_library) : nullptr,
                                    mathematics >= 0 ? objects.read(mathematics) : nullptr};
    if (!replaced[0]) return true;
    const int ahead = mathematics > c_library ? mathematics : c_library;
    for (int i = 0; i < ahead; ++i) {
        // The mathematics library repeats a few of the C library's functions;
        // the kernel's virtual object and the dynamic loader replace none.
        const char* soname = objects.soname(i);
        if (i == c_library || i == mathematics || of_this_product(soname) ||
            std::strcmp(soname, "linux-vdso.so.1") == 0 || std::strncmp(soname, "ld-linux", 8) == 0)
            continue;
        const ElfObject* object = objects.read(i);
        const bool replaces = object && object->any_exported_function(
                                            [](const char* name, const void* context) {
                                                const SymbolName symbol(name);
                                                for (const ElfObject* library :
                                                     *static_cast<const ElfObject* const(*)[2]>(context))
                                                    if (library && library->exports_function(symbol)) return true;
                                                return false;
                                            },
                                            &replaced);
        if (replaces) return true;
    }
    return false;
}

}  // namespace

bool c_library_interposed() {
    ObjectSnapshot objects;
    return !objects.take() || replaces_c_library_function(objects);
}

bool correct_bindings(const ElfObject& opened, const ProviderSetView& set, CorrectionFailure& failure) {
    // Read now: the first read looks in the environment, which a program's
    // replacement of getenv may do through the loader.
    tracing_decisions();
    ObjectSnapshot objects;
    ProviderScope scope(objects, set.width);
    bool corrected = objects.take() && scope.find();
    if (!corrected) {
        failure.error = ENOMEM;
    } else {
        Corrector corrector(objects, scope, set);
        corrected = corrector.run(opened, failure);
    }
    if (!corrected && !*failure.object) std::snprintf(failure.object, sizeof failure.object, "%s", opened.name());
    return corrected;
}

}  // namespace wox_backend
