// Correcting a provider's bindings. The lookup scope the provider would
// have had is rebuilt from the loader's public list of objects and the
// libraries each needs: the objects loaded with the program form the
// global scope, in the loader's order; a module opened privately later
// forms, with the libraries it needs, the local scope of the libraries it
// brought in. Names are looked up only in the objects ahead of the
// provider and in the provider set, never in this product's libraries,
// whose large tables a lookup would page in.
//
// Any thread may close a library at any time, so objects are read only
// inside a walk of the loader's list (dl_iterate_phdr), whose lock the
// loader takes before it unmaps an object. The lock is recursive, so one
// walk lists every object and the correction runs within it; nothing in
// there may open, close or look up through the loader, whose other lock a
// closing thread holds while it waits for this one.
#include "binding_correction.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decision_trace.h"
#include "dynamic_loader.h"

namespace wox_backend {

namespace {

namespace dynamic_loader = wox_process::dynamic_loader;

const char* file_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool same_object(const ElfObject& a, const ElfObject& b) {
    return a.base() == b.base() && a.dynamic_section() == b.dynamic_section();
}

// The objects loaded at one moment, in the loader's order: the main
// program, the libraries loaded with it, then each library opened later
// followed by those it brought in.
class LoadedObjects {
   public:
    LoadedObjects() = default;
    LoadedObjects(const LoadedObjects&) = delete;
    LoadedObjects& operator=(const LoadedObjects&) = delete;
    ~LoadedObjects() {
        std::free(objects_);
        std::free(spans_);
    }

    // Runs prepare(capacity), which allocates what work needs for that many
    // objects, then work(*this) inside one walk of the loader's list, with
    // every object loaded then read: the loader unmaps none before work
    // returns. The lists are allocated before the walk (a fork holds the
    // allocator's locks, and would stop a walk that waits for them there),
    // which is marked as inside the dynamic loader (dynamic_loader.h).
    // False when memory runs out.
    template <class Prepare, class Work>
    bool within_walk(Prepare prepare, Work work) {
        struct Walk {
            LoadedObjects* self;
            Work* work;
            bool full, ran;
        };
        for (;;) {
            int loaded = 0;
            dynamic_loader::walk(
                [](dl_phdr_info*, size_t, void* data) {
                    ++*static_cast<int*>(data);
                    return 0;
                },
                &loaded);
            // Room for objects another thread loads meanwhile.
            if (!reserve(loaded + 16) || !prepare(capacity_)) return false;
            Walk walk{this, &work, false, false};
            dynamic_loader::walk(
                [](dl_phdr_info*, size_t, void* data) {
                    Walk& walk = *static_cast<Walk*>(data);
                    walk.ran = true;
                    walk.full = walk.self->list_all();
                    if (!walk.full) (*walk.work)(static_cast<const LoadedObjects&>(*walk.self));
                    return 1;
                },
                &walk);
            if (!walk.ran || !walk.full) return true;
        }
    }

    int count() const { return count_; }
    const ElfObject& operator[](int index) const { return objects_[index]; }

    int index_of(const ElfObject& object) const {
        for (int i = 0; i < count_; ++i)
            if (same_object(objects_[i], object)) return i;
        return -1;
    }

    // The object whose segments span `address`, or -1.
    int holding(uintptr_t address) const {
        int low = 0, high = count_;
        while (low < high) {
            int middle = (low + high) / 2;
            if (spans_[middle].begin <= address) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return low > 0 && address < spans_[low - 1].end ? spans_[low - 1].index : -1;
    }

    // Whether the object answers to a name a library needs, as the loader
    // matches an object already loaded: by soname or the name it was
    // loaded by.
    bool answers_to(int index, const char* needed) const {
        const ElfObject& object = objects_[index];
        if (std::strchr(needed, '/')) return std::strcmp(object.name(), needed) == 0;
        return std::strcmp(object.soname(), needed) == 0 || std::strcmp(file_name(object.name()), needed) == 0;
    }

    // The first object answering to `needed`, or -1. A library loaded under
    // two names (the entry library as libblas.so.3 and liblapack.so.3)
    // answers to the second name only in the loader's private records, but
    // a walk in the loader's order meets it under the first one first.
    int needed(const char* name) const {
        for (int i = 0; i < count_; ++i)
            if (answers_to(i, name)) return i;
        return -1;
    }

   private:
    struct Span {
        uintptr_t begin, end;
        int index;
    };

    bool reserve(int wanted) {
        if (wanted <= capacity_) return true;
        std::free(objects_);
        std::free(spans_);
        objects_ = static_cast<ElfObject*>(std::malloc(sizeof(ElfObject) * wanted));
        spans_ = static_cast<Span*>(std::malloc(sizeof(Span) * wanted));
        capacity_ = objects_ && spans_ ? wanted : 0;
        return capacity_ > 0;
    }

    // Lists every loaded object; true when they do not all fit. Runs with
    // the loader's list lock held.
    bool list_all() {
        count_ = 0;
        const int full = dynamic_loader::walk(
            [](dl_phdr_info* info, size_t, void* data) {
                LoadedObjects& self = *static_cast<LoadedObjects*>(data);
                if (self.count_ == self.capacity_) return 1;
                self.objects_[self.count_++] = ElfObject::from(*info);
                return 0;
            },
            this);
        if (full) return true;
        for (int i = 0; i < count_; ++i) spans_[i] = {objects_[i].extent_begin(), objects_[i].extent_end(), i};
        std::qsort(spans_, count_, sizeof(Span), [](const void* a, const void* b) {
            uintptr_t left = static_cast<const Span*>(a)->begin, right = static_cast<const Span*>(b)->begin;
            return left < right ? -1 : left > right ? 1 : 0;
        });
        return false;
    }

    ElfObject* objects_ = nullptr;
    Span* spans_ = nullptr;
    int count_ = 0, capacity_ = 0;
};

// The modules a correction asks to hold open, so that the bindings it
// makes into them never outlive them. A hold is a dlopen handle
// (RTLD_NOLOAD) of the module's name; those no binding leads into are
// closed again at the end, the others kept open for good, as the
// provider's own handles are.
class Holds {
   public:
    Holds() = default;
    Holds(const Holds&) = delete;
    Holds& operator=(const Holds&) = delete;
    ~Holds() {
        for (int i = 0; i < count_; ++i) {
            if (holds_[i].handle && !holds_[i].used) dynamic_loader::close(holds_[i].handle);
            std::free(holds_[i].name);
        }
        std::free(holds_);
    }

    bool reserve(int wanted) {
        if (count_ + wanted <= capacity_) return true;
        void* larger = std::realloc(holds_, sizeof(Hold) * (count_ + wanted));
        if (!larger) return false;
        holds_ = static_cast<Hold*>(larger);
        capacity_ = count_ + wanted;
        return true;
    }

    // The hold of this object, or -1 when it is not held.
    int of(const ElfObject& object) const {
        for (int i = 0; i < count_; ++i)
            if (holds_[i].handle && holds_[i].base == object.base() && holds_[i].dynamic == object.dynamic_section())
                return i;
        return -1;
    }

    // Asks for a hold of the object of this name, taken by take_asked();
    // false without memory (within the room reserved).
    bool ask(const char* name) {
        if (count_ == capacity_) return false;
        char* copy = strdup(name);
        if (!copy) return false;
        holds_[count_++] = {copy, nullptr, 0, nullptr, false, false};
        return true;
    }

    // Opens each module asked for since the last call, if it is still
    // loaded; outside any walk.
    void take_asked() {
        for (int i = 0; i < count_; ++i) {
            Hold& hold = holds_[i];
            if (hold.tried) continue;
            hold.tried = true;
            hold.handle = dynamic_loader::open(hold.name, RTLD_LAZY | RTLD_NOLOAD);
            const link_map* map = hold.handle ? dynamic_loader::link_map_of(hold.handle) : nullptr;
            if (map) {
                hold.base = map->l_addr;
                hold.dynamic = map->l_ld;
            } else if (hold.handle) {
                dynamic_loader::close(hold.handle);
                hold.handle = nullptr;
            }
        }
    }

    void use(int hold) { holds_[hold].used = true; }

   private:
    struct Hold {
        char* name;
        void* handle;
        uintptr_t base;
        const void* dynamic;
        bool used, tried;
    };
    Hold* holds_ = nullptr;
    int count_ = 0, capacity_ = 0;
};

class Corrector {
   public:
    enum class Round { done, failed, holds_asked };

    Corrector(const ProviderSetView& set, Holds& holds) : set_(set), holds_(holds) {}
    Corrector(const Corrector&) = delete;
    Corrector& operator=(const Corrector&) = delete;
    ~Corrector() { std::free(queue_); }

    // Room for `capacity` objects; outside the walk.
    bool reserve(int capacity) {
        if (capacity > capacity_) {
            std::free(queue_);
            // One block: the walk's queue, the ahead list, each object's
            // hold, then counts and marks per object.
            queue_ = static_cast<int*>(std::malloc((5 * sizeof(int) + 2) * capacity));
            capacity_ = queue_ ? capacity : 0;
            if (!queue_) return false;
        }
        ahead_ = queue_ + capacity_;
        hold_of_ = ahead_ + capacity_;
        bound_to_ = hold_of_ + capacity_;
        passed_over_ = bound_to_ + capacity_;
        marks_ = reinterpret_cast<uint8_t*>(passed_over_ + capacity_);
        seen_ = marks_ + capacity_;
        return holds_.reserve(capacity_);
    }

    // One round within a walk: corrects what opening `opened` brought in,
    // or, where a module ahead of the provider is not held yet and `last`
    // is false, asks for its hold and writes nothing. On the last round an
    // unheld module is passed over.
    Round run(const LoadedObjects& loaded, const ElfObject& opened, bool last, CorrectionFailure& failure) {
        loaded_ = &loaded;
        tracing_ = tracing_decisions();
        const int count = loaded.count();
        std::memset(marks_, 0, count);
        std::memset(passed_over_, 0, sizeof(int) * count);
        ahead_count_ = local_ahead_ = 0;
        const int root = loaded.index_of(opened);
        if (root < 0) return Round::done;
        first_serving_ = set_.serving_count > 0 ? loaded.index_of(*set_.serving[0]) : -1;
        find_ahead();
        bool asked = false;
        for (int i = ahead_count_ - local_ahead_; i < ahead_count_; ++i) {
            const int index = ahead_[i];
            hold_of_[index] = holds_.of(loaded[index]);
            if (hold_of_[index] >= 0 || last) continue;
            if (!holds_.ask(loaded[index].name())) {
                failure.error = ENOMEM;
                return Round::failed;
            }
            asked = true;
        }
        if (asked) return Round::holds_asked;
        bool corrected = true;
        walk_needed(
            root, [&](int index) { return index > root; },
            [&](int index) { return corrected = correct(index, failure); });
        report_passed_over();
        return corrected ? Round::done : Round::failed;
    }

   private:
    enum : uint8_t { kAheadGlobal = 1, kWidthKnown = 2, kOtherWidth = 4, kAheadLocal = 8 };

    struct Definition {
        void* address;
        int supplier;  // the object that defines it; -1 when not known
    };

    // Visits, breadth first as the loader orders a lookup scope, the objects
    // reached from `root` through the libraries each needs, each once, while
    // follow(index) admits them; stops when visit(index) returns false.
    template <class Follow, class Visit>
    void walk_needed(int root, Follow follow, Visit visit) {
        const LoadedObjects& loaded = *loaded_;
        std::memset(seen_, 0, loaded.count());
        int head = 0, tail = 0;
        queue_[tail++] = root;
        seen_[root] = 1;
        while (head < tail) {
            int index = queue_[head++];
            if (!visit(index)) return;
            loaded[index].for_each_needed([&](const char* name) {
                int next = loaded.needed(name);
                if (next < 0 || seen_[next] || !follow(next)) return;
                seen_[next] = 1;
                queue_[tail++] = next;
            });
        }
    }

    // Binds one object's bindings; false when a write failed.
    bool correct(int index, CorrectionFailure& failure) {
        const LoadedObjects& loaded = *loaded_;
        ElfObject object = loaded[index];
        if (tracing_) std::memset(bound_to_, 0, sizeof(int) * loaded.count());
        bool written = true;
        object.for_each_binding([&](const ElfObject::Binding& binding) {
            if (!written) return;
            uintptr_t target = reinterpret_cast<uintptr_t>(binding.target());
            bool own = target >= object.extent_begin() && target < object.extent_end();
            int holder = own ? index : loaded.holding(target);
            // A PLT slot into its own object may not be bound yet; any other
            // binding was bound by the loader, through the global scope first.
            if (!(binding.plt_slot && own)) {
                if (holder >= 0 && (marks_[holder] & kAheadGlobal) && !of_other_width(holder)) return;
                if (holder >= 0 && holder == first_serving_ && local_ahead_ == 0) return;
            }
            if (object.loader_decides(binding)) return;
            const Definition definition = definition_of(SymbolName(object.symbol_name(binding)));
            if (!definition.address) return;
            if (definition.supplier >= 0 && (marks_[definition.supplier] & kAheadLocal))
                holds_.use(hold_of_[definition.supplier]);
            if (reinterpret_cast<uintptr_t>(definition.address) == target) return;
            written = object.write(binding, definition.address);
            if (tracing_ && definition.supplier >= 0) ++bound_to_[definition.supplier];
        });
        if (!written || !object.end_writes()) {
            failure.error = errno;
            std::snprintf(failure.object, sizeof failure.object, "%s", object.name());
            return false;
        }
        if (tracing_) report_corrected(index);
        return true;
    }

    // The objects ahead of the place of the entry library (the first of
    // this product's libraries the loader lists). In the global scope,
    // those before it; when the entry library came with a module opened
    // privately, the whole global scope, then the module and the libraries
    // of its scope before the entry library, which can be closed.
    void find_ahead() {
        const LoadedObjects& loaded = *loaded_;
        int count = loaded.count(), entry = -1, loaded_with_program = 0;
        for (int i = 0; i < count && entry < 0; ++i)
            if (of_this_product(loaded[i])) entry = i;
        walk_needed(
            0, [](int) { return true; },
            [&](int index) {
                if (index > loaded_with_program) loaded_with_program = index;
                return true;
            });
        bool entry_global = entry >= 0 && entry <= loaded_with_program;
        int global_end = entry_global ? entry : loaded_with_program + 1;
        for (int i = 0; i < global_end; ++i) {
            if (of_this_product(loaded[i])) continue;
            marks_[i] |= kAheadGlobal;
            ahead_[ahead_count_++] = i;
        }
        if (entry < 0 || entry_global) return;
        // The module whose opening brought the entry library in: the first
        // object after the program's that needs it, directly or through
        // libraries loaded in between (each needed under the name it was
        // loaded by).
        std::memset(seen_, 0, count);
        seen_[entry] = 1;
        int module = entry;
        for (int i = entry - 1; i > loaded_with_program; --i) {
            loaded[i].for_each_needed([&](const char* name) {
                for (int member = i + 1; member <= entry && !seen_[i]; ++member)
                    if (seen_[member] && loaded.answers_to(member, name)) seen_[i] = 1;
            });
            if (seen_[i]) module = i;
        }
        walk_needed(
            module, [](int) { return true; },
            [&](int index) {
                if (index == entry) return false;
                if (!(marks_[index] & kAheadGlobal) && !of_this_product(loaded[index])) {
                    marks_[index] |= kAheadLocal;
                    ahead_[ahead_count_ + local_ahead_++] = index;
                }
                return true;
            });
        ahead_count_ += local_ahead_;
    }

    bool of_other_width(int index) {
        if (!(marks_[index] & kWidthKnown)) {
            marks_[index] |= kWidthKnown;
            if (set_.other_width((*loaded_)[index].name(), set_.context)) marks_[index] |= kOtherWidth;
        }
        return marks_[index] & kOtherWidth;
    }

    // The definition the provider would find: ahead of it, else in the set.
    // A module that is not held is passed over.
    Definition definition_of(const SymbolName& name) {
        const LoadedObjects& loaded = *loaded_;
        for (int i = 0; i < ahead_count_; ++i) {
            const int supplier = ahead_[i];
            void* definition = loaded[supplier].own_definition(name);
            if (!definition || of_other_width(supplier)) continue;
            if ((marks_[supplier] & kAheadLocal) && hold_of_[supplier] < 0) {
                ++passed_over_[supplier];
                continue;
            }
            return {definition, supplier};
        }
        // Which set library defines it is looked up for the trace only.
        for (int i = 0; i < set_.serving_count; ++i)
            if (void* definition = set_.serving[i]->own_definition(name))
                return {definition, tracing_ ? loaded.holding(reinterpret_cast<uintptr_t>(definition)) : -1};
        return {nullptr, -1};
    }

    // One trace line: the object, and how many of its bindings went to each
    // object.
    void report_corrected(int index) {
        const LoadedObjects& loaded = *loaded_;
        char line[900];
        int length = 0;
        for (int supplier = 0; supplier < loaded.count(); ++supplier) {
            if (!bound_to_[supplier] || length >= static_cast<int>(sizeof line)) continue;
            length += std::snprintf(line + length, sizeof line - length, "%s%d to %s", length ? ", " : "",
                                    bound_to_[supplier], file_name(loaded[supplier].name()));
        }
        if (length) trace_decision("bindings corrected in %s: %s", loaded[index].name(), line);
    }

    void report_passed_over() {
        const LoadedObjects& loaded = *loaded_;
        for (int i = 0; i < ahead_count_; ++i)
            if (const int supplier = ahead_[i]; passed_over_[supplier])
                trace_decision("%d bindings not made to definitions in %s, which could not be held open (it is being "
                               "closed): they went to the next definition",
                               passed_over_[supplier], loaded[supplier].name());
    }

    const ProviderSetView& set_;
    Holds& holds_;
    const LoadedObjects* loaded_ = nullptr;
    bool tracing_ = false;
    int capacity_ = 0;
    int* queue_ = nullptr;
    int* ahead_ = nullptr;
    int* hold_of_ = nullptr;
    int* bound_to_ = nullptr;
    int* passed_over_ = nullptr;
    uint8_t* marks_ = nullptr;
    uint8_t* seen_ = nullptr;
    int ahead_count_ = 0, local_ahead_ = 0;
    int first_serving_ = -1;
};

// Whether an object loaded ahead of the C library replaces one of its
// functions (c_library_interposed()).
bool replaces_c_library_function(const LoadedObjects& loaded) {
    int c_library = -1, mathematics = -1;
    for (int i = 0; i < loaded.count(); ++i) {
        if (std::strcmp(loaded[i].soname(), "libc.so.6") == 0 && c_library < 0) c_library = i;
        if (std::strcmp(loaded[i].soname(), "libm.so.6") == 0 && mathematics < 0) mathematics = i;
    }
    if (c_library < 0) return true;
    const ElfObject* replaced[2] = {&loaded[c_library], mathematics >= 0 ? &loaded[mathematics] : nullptr};
    const int ahead = mathematics > c_library ? mathematics : c_library;
    for (int i = 0; i < ahead; ++i) {
        const ElfObject& object = loaded[i];
        // The mathematics library repeats a few of the C library's functions;
        // the kernel's virtual object and the dynamic loader replace none.
        if (i == c_library || i == mathematics || of_this_product(object) || std::strcmp(object.soname(), "linux-vdso.so.1") == 0 ||
            std::strncmp(object.soname(), "ld-linux", 8) == 0)
            continue;
        const bool replaces = object.any_exported_function(
            [](const char* name, const void* context) {
                const SymbolName symbol(name);
                for (const ElfObject* library : *static_cast<const ElfObject* const(*)[2]>(context))
                    if (library && library->exports_function(symbol)) return true;
                return false;
            },
            &replaced);
        if (replaces) return true;
    }
    return false;
}

}  // namespace

bool of_this_product(const ElfObject& object) { return std::strncmp(object.soname(), "libwox_", 7) == 0; }

bool c_library_interposed() {
    LoadedObjects loaded;
    bool interposed = true;
    const bool walked = loaded.within_walk([](int) { return true; },
                                           [&](const LoadedObjects& objects) {
                                               interposed = replaces_c_library_function(objects);
                                           });
    return !walked || interposed;
}

bool correct_bindings(const ElfObject& opened, const ProviderSetView& set, CorrectionFailure& failure) {
    // Read now: the first read looks in the environment, which a program's
    // replacement of getenv may do through the loader.
    tracing_decisions();
    // A round that asks for holds is followed by one that uses them; a
    // module that could not be held, or that replaced a closed one
    // meanwhile, is asked for again once, then passed over.
    constexpr int kRounds = 3;
    LoadedObjects loaded;
    Holds holds;
    Corrector corrector(set, holds);
    for (int round = 0; round < kRounds; ++round) {
        Corrector::Round outcome = Corrector::Round::failed;
        const bool walked = loaded.within_walk([&](int capacity) { return corrector.reserve(capacity); },
                                               [&](const LoadedObjects& objects) {
                                                   outcome = corrector.run(objects, opened, round + 1 == kRounds,
                                                                           failure);
                                               });
        if (!walked || outcome == Corrector::Round::failed) {
            if (!walked) failure.error = ENOMEM;
            if (!*failure.object) std::snprintf(failure.object, sizeof failure.object, "%s", opened.name());
            return false;
        }
        if (outcome == Corrector::Round::done) return true;
        holds.take_asked();
    }
    return true;
}

}  // namespace wox_backend
