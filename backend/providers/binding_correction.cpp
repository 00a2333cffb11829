// Correcting a provider's bindings. The lookup scope the provider would
// have had is rebuilt from the loader's public list of objects and the
// libraries each needs: the objects loaded with the program form the
// global scope, in the loader's order; a module opened privately later
// forms, with the libraries it needs, the local scope of the libraries it
// brought in. Names are looked up only in the objects ahead of the
// provider and in the provider set, never in this product's libraries,
// whose large tables a lookup would page in.
#include "binding_correction.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fork_safe_mutex.h"

namespace wox_backend {

namespace {

const char* file_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

template <class T>
bool grow(T*& items, int& capacity, int wanted) {
    if (wanted <= capacity) return true;
    int larger = capacity ? capacity * 2 : 64;
    while (larger < wanted) larger *= 2;
    void* moved = std::realloc(items, sizeof(T) * larger);
    if (!moved) return false;
    items = static_cast<T*>(moved);
    capacity = larger;
    return true;
}

// Fills `items` with one entry per loaded object, made by make(info), in
// the loader's order. The walks allocate nothing (a fork holds the
// allocator's locks, and would stop a walk that waits for them there) and
// are marked as inside the dynamic loader (fork_safe_mutex.h); false when
// memory runs out.
template <class T, class Make>
bool snapshot_loaded(T*& items, int& count, int& capacity, Make make) {
    struct Fill {
        T* items;
        int count, capacity;
        Make& make;
    };
    for (;;) {
        int loaded = 0;
        in_dynamic_loader([&] {
            return dl_iterate_phdr(
                [](dl_phdr_info*, size_t, void* data) {
                    ++*static_cast<int*>(data);
                    return 0;
                },
                &loaded);
        });
        // Room for objects another thread loads meanwhile.
        if (!grow(items, capacity, loaded + 16)) return false;
        Fill fill{items, 0, capacity, make};
        const int full = in_dynamic_loader([&] {
            return dl_iterate_phdr(
                [](dl_phdr_info* info, size_t, void* data) {
                    auto* fill = static_cast<Fill*>(data);
                    if (fill->count == fill->capacity) return 1;
                    fill->items[fill->count++] = fill->make(*info);
                    return 0;
                },
                &fill);
        });
        count = fill.count;
        if (!full) return true;
    }
}

// The objects loaded now, in the loader's order: the main program, the
// libraries loaded with it, then each library opened later followed by
// those it brought in.
class LoadedObjects {
   public:
    LoadedObjects() = default;
    LoadedObjects(const LoadedObjects&) = delete;
    LoadedObjects& operator=(const LoadedObjects&) = delete;
    ~LoadedObjects() {
        std::free(objects_);
        std::free(spans_);
    }

    bool take() {
        if (!snapshot_loaded(objects_, count_, capacity_, [](const dl_phdr_info& info) { return ElfObject::from(info); }))
            return false;
        spans_ = static_cast<Span*>(std::malloc(sizeof(Span) * (count_ ? count_ : 1)));
        if (!spans_) return false;
        for (int i = 0; i < count_; ++i) spans_[i] = {objects_[i].extent_begin(), objects_[i].extent_end(), i};
        std::qsort(spans_, count_, sizeof(Span), [](const void* a, const void* b) {
            uintptr_t left = static_cast<const Span*>(a)->begin, right = static_cast<const Span*>(b)->begin;
            return left < right ? -1 : left > right ? 1 : 0;
        });
        return true;
    }

    int count() const { return count_; }
    const ElfObject& operator[](int index) const { return objects_[index]; }

    int index_of_base(uintptr_t base) const {
        for (int i = 0; i < count_; ++i)
            if (objects_[i].base() == base) return i;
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
    ElfObject* objects_ = nullptr;
    int count_ = 0, capacity_ = 0;
    Span* spans_ = nullptr;
};

class Corrector {
   public:
    Corrector(const LoadedObjects& loaded, const ProviderSetView& set) : loaded_(loaded), set_(set) {}
    Corrector(const Corrector&) = delete;
    Corrector& operator=(const Corrector&) = delete;
    ~Corrector() { std::free(queue_); }

    bool prepare() {
        int count = loaded_.count();
        // One block: the walk's queue, the ahead list, then a byte per object.
        queue_ = static_cast<int*>(std::calloc(1, (2 * sizeof(int) + 2) * (count ? count : 1)));
        if (!queue_) return false;
        ahead_ = queue_ + count;
        marks_ = reinterpret_cast<uint8_t*>(ahead_ + count);
        seen_ = marks_ + count;
        if (set_.serving_count > 0) first_serving_ = loaded_.index_of_base(set_.serving[0]->base());
        find_ahead();
        return true;
    }

    // Visits, breadth first as the loader orders a lookup scope, the objects
    // reached from `root` through the libraries each needs, each once, while
    // follow(index) admits them; stops when visit(index) returns false.
    template <class Follow, class Visit>
    void walk_needed(int root, Follow follow, Visit visit) {
        std::memset(seen_, 0, loaded_.count());
        int head = 0, tail = 0;
        queue_[tail++] = root;
        seen_[root] = 1;
        while (head < tail) {
            int index = queue_[head++];
            if (!visit(index)) return;
            loaded_[index].for_each_needed([&](const char* name) {
                int next = loaded_.needed(name);
                if (next < 0 || seen_[next] || !follow(next)) return;
                seen_[next] = 1;
                queue_[tail++] = next;
            });
        }
    }

    // Binds one object's bindings; false when a write failed.
    bool correct(int index, CorrectionFailure& failure) {
        ElfObject object = loaded_[index];
        bool written = true;
        object.for_each_binding([&](const ElfObject::Binding& binding) {
            if (!written) return;
            uintptr_t target = reinterpret_cast<uintptr_t>(binding.target());
            bool own = target >= object.extent_begin() && target < object.extent_end();
            int holder = own ? index : loaded_.holding(target);
            // A PLT slot into its own object may not be bound yet; any other
            // binding was bound by the loader, through the global scope first.
            if (!(binding.plt_slot && own)) {
                if (holder >= 0 && (marks_[holder] & kAheadGlobal) && !of_other_width(holder)) return;
                if (holder >= 0 && holder == first_serving_ && local_ahead_ == 0) return;
            }
            if (object.loader_decides(binding)) return;
            void* definition = definition_of(SymbolName(object.symbol_name(binding)));
            if (!definition || reinterpret_cast<uintptr_t>(definition) == target) return;
            written = object.write(binding, definition);
        });
        if (!written || !object.end_writes()) {
            failure = {loaded_[index].name(), errno};
            return false;
        }
        return true;
    }

   private:
    enum : uint8_t { kAheadGlobal = 1, kWidthKnown = 2, kOtherWidth = 4 };

    // The objects ahead of the place of the entry library (the first of
    // this product's libraries the loader lists). In the global scope,
    // those before it; when the entry library came with a module opened
    // privately, the whole global scope, then the module and the libraries
    // of its scope before the entry library.
    void find_ahead() {
        int count = loaded_.count(), entry = -1, loaded_with_program = 0;
        for (int i = 0; i < count && entry < 0; ++i)
            if (of_this_product(loaded_[i])) entry = i;
        walk_needed(
            0, [](int) { return true; },
            [&](int index) {
                if (index > loaded_with_program) loaded_with_program = index;
                return true;
            });
        bool entry_global = entry >= 0 && entry <= loaded_with_program;
        int global_end = entry_global ? entry : loaded_with_program + 1;
        for (int i = 0; i < global_end; ++i) {
            if (of_this_product(loaded_[i])) continue;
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
            loaded_[i].for_each_needed([&](const char* name) {
                for (int member = i + 1; member <= entry && !seen_[i]; ++member)
                    if (seen_[member] && loaded_.answers_to(member, name)) seen_[i] = 1;
            });
            if (seen_[i]) module = i;
        }
        walk_needed(
            module, [](int) { return true; },
            [&](int index) {
                if (index == entry) return false;
                if (!(marks_[index] & kAheadGlobal) && !of_this_product(loaded_[index]))
                    ahead_[ahead_count_ + local_ahead_++] = index;
                return true;
            });
        ahead_count_ += local_ahead_;
    }

    bool of_other_width(int index) {
        if (!(marks_[index] & kWidthKnown)) {
            marks_[index] |= kWidthKnown;
            if (set_.other_width(loaded_[index].name(), set_.context)) marks_[index] |= kOtherWidth;
        }
        return marks_[index] & kOtherWidth;
    }

    // The definition the provider would find: ahead of it, else in the set.
    void* definition_of(const SymbolName& name) {
        for (int i = 0; i < ahead_count_; ++i)
            if (void* definition = loaded_[ahead_[i]].own_definition(name); definition && !of_other_width(ahead_[i]))
                return definition;
        for (int i = 0; i < set_.serving_count; ++i)
            if (void* definition = set_.serving[i]->own_definition(name)) return definition;
        return nullptr;
    }

    const LoadedObjects& loaded_;
    const ProviderSetView& set_;
    int* queue_ = nullptr;
    int* ahead_ = nullptr;
    uint8_t* marks_ = nullptr;
    uint8_t* seen_ = nullptr;
    int ahead_count_ = 0, local_ahead_ = 0;
    int first_serving_ = -1;
};

}  // namespace

bool of_this_product(const ElfObject& object) { return std::strncmp(object.soname(), "libwox_", 7) == 0; }

bool c_library_interposed() {
    LoadedObjects loaded;
    if (!loaded.take()) return true;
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

LoadedBases::~LoadedBases() { std::free(bases_); }

bool LoadedBases::take() {
    return snapshot_loaded(bases_, count_, capacity_, [](const dl_phdr_info& info) { return info.dlpi_addr; });
}

bool LoadedBases::holds(uintptr_t base) const {
    for (int i = 0; i < count_; ++i)
        if (bases_[i] == base) return true;
    return false;
}

bool correct_bindings(const ElfObject& opened, const LoadedBases& before, const ProviderSetView& set,
                      CorrectionFailure& failure) {
    // Loaded earlier, by the program or another library: left as it is.
    if (before.holds(opened.base())) return true;
    LoadedObjects loaded;
    Corrector corrector(loaded, set);
    if (!loaded.take() || !corrector.prepare()) {
        failure = {opened.name(), ENOMEM};
        return false;
    }
    int root = loaded.index_of_base(opened.base());
    if (root < 0) return true;
    bool corrected = true;
    corrector.walk_needed(
        root, [&](int index) { return !before.holds(loaded[index].base()); },
        [&](int index) { return corrected = corrector.correct(index, failure); });
    return corrected;
}

}  // namespace wox_backend
