// Choosing, opening and binding the provider libraries.
//
// A provider library is opened by its path below the system library
// directory, RTLD_NOW | RTLD_LOCAL: its names never reach the global scope.
// Its symbol bindings are then corrected, with those of every library the
// open loaded with it: a binding of a routine that a serving library of the
// group defines goes to the first such library in the group's order, so
// that a provider's own calls (LAPACK calling dgemm_) never come back
// through this product's entries, which the global scope offers first, and
// a 64-bit integer library never reaches a 32-bit one. A binding to a
// definition in the main program is left alone, as interposition would
// have it (xerbla_, ilaenv_, the CBLAS test programs' globals).
#include "provider_sets.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "elf_object.h"
#include "entry_library.h"
#include "fork_safe_mutex.h"

namespace wox_backend {

namespace {

constexpr ProviderLibrary kLibraries[] = {
#include "provider_table.inc"
};
constexpr int kLibraryCount = sizeof kLibraries / sizeof kLibraries[0];
constexpr int kGroupCount = 4;
constexpr size_t kPathSize = 4096;

// Used when WOX_PROVIDER is unset: OpenBLAS, or else whatever the system's
// BLAS and LAPACK links name.
const char* const kDefaultProvider = "openblas";
const char* const kFallbackProvider = "system";
// The provider of the FFT groups.
const char* const kFftProvider = "fftw";

struct LibraryState {
    void* handle = nullptr;
    ElfObject object;
};

struct GroupState {
    const char* provider = nullptr;
    std::atomic<const char*> published{nullptr};
};

ForkSafeMutex lock;
LibraryState libraries[kLibraryCount];
GroupState groups[kGroupCount];

// The open in progress and the base addresses of the objects loaded before
// it, kept until the open is complete: a fork can stop it halfway, and the
// child then opens the library again and binds all that the stopped open
// loaded.
struct OpenInProgress {
    int index = -1;
    uintptr_t* bases = nullptr;
    size_t count = 0, capacity = 0;
};
OpenInProgress in_progress;
// Set once a fork stopped another thread's hold of the lock: the dynamic
// loader may have been left halfway through an open, and is checked
// before each open from then on.
bool hold_abandoned = false;
// Set while the holder is inside the dynamic loader: opening or closing a
// library, or walking the loaded objects. A fork that stops it there
// leaves, in the child, objects half relocated or initialised, or the
// walk's lock held: no library can be opened there any more.
bool in_loader = false;
bool loader_unusable = false;

template <class Call>
auto in_dynamic_loader(Call call) {
    in_loader = true;
    auto result = call();
    in_loader = false;
    return result;
}

// What went wrong, kept until the lock is released and then reported (a
// longer text is cut).
struct Failure {
    enum Kind { none, library, routine } kind = none;
    char reason[1024] = "";
    char subject[1024] = "";

    void set(Kind what, const char* why, const char* about) {
        kind = what;
        std::snprintf(reason, sizeof reason, "%.*s", static_cast<int>(sizeof reason - 1), why);
        std::snprintf(subject, sizeof subject, "%.*s", static_cast<int>(sizeof subject - 1), about);
    }
    // Messages 1430 and 1 for a library, 3 for a routine, then the exit
    // service; outside the lock, since an exit handler may call in again.
    void report() const {
        if (kind == library) {
            entry::print(1430, reason);
            entry::print(1, subject);
        } else if (kind == routine) {
            entry::print(3, subject);
        }
        if (kind != none) entry::exit_service(2);
    }
};

ProviderGroup group_of(ProviderFamily family) {
    switch (family) {
        case lp64_blas:
        case lp64_lapacke: return ProviderGroup::lp64;
        case ilp64_blas:
        case ilp64_lapacke: return ProviderGroup::ilp64;
        case fftw_double: return ProviderGroup::fftw;
        default: return ProviderGroup::fftwf;
    }
}

ServedFamily serves_of(ProviderFamily family) {
    switch (family) {
        case lp64_blas:
        case ilp64_blas: return ServedFamily::blas;
        case lp64_lapacke:
        case ilp64_lapacke: return ServedFamily::lapacke;
        default: return ServedFamily::fft;
    }
}

bool in_set(int index, const char* provider, ProviderGroup group) {
    return std::strcmp(kLibraries[index].provider, provider) == 0 && kLibraries[index].group == group;
}

int first_of(const char* provider, ProviderGroup group) {
    for (int index = 0; index < kLibraryCount; ++index)
        if (in_set(index, provider, group)) return index;
    return -1;
}

// The walks of the loaded objects allocate nothing: a fork holds the
// allocator's locks, and would stop a walk that waits for them there.
size_t count_objects() {
    size_t count = 0;
    in_dynamic_loader([&] {
        return dl_iterate_phdr(
            [](dl_phdr_info*, size_t, void* data) {
                ++*static_cast<size_t*>(data);
                return 0;
            },
            &count);
    });
    return count;
}

// Base addresses of the objects loaded now, into in_progress; stops when
// it is full.
int collect_base(dl_phdr_info* info, size_t, void*) {
    if (in_progress.count == in_progress.capacity) return 1;
    in_progress.bases[in_progress.count++] = info->dlpi_addr;
    return 0;
}

// Starts the open of a library, unless it is the one a fork stopped; false
// when memory runs out.
bool begin_open(int index) {
    if (in_progress.index == index) return true;
    in_progress.index = -1;
    do {
        const size_t wanted = count_objects() + 16;  // room for objects another thread loads meanwhile
        if (wanted > in_progress.capacity) {
            void* grown = std::realloc(in_progress.bases, wanted * sizeof(uintptr_t));
            if (!grown) return false;
            in_progress.bases = static_cast<uintptr_t*>(grown);
            in_progress.capacity = wanted;
        }
        in_progress.count = 0;
    } while (in_dynamic_loader([] { return dl_iterate_phdr(collect_base, nullptr); }) != 0);
    in_progress.index = index;
    return true;
}

const char* const kLoaderMidChange =
    "the process was forked while another thread was opening a library, which left the dynamic loader unable "
    "to open more";

struct NewObjects {
    std::vector<ElfObject> found;
};

int collect_new(dl_phdr_info* info, size_t, void* data) {
    auto* objects = static_cast<NewObjects*>(data);
    for (size_t index = 0; index < in_progress.count; ++index)
        if (in_progress.bases[index] == info->dlpi_addr) return 0;
    objects->found.push_back(ElfObject::from(*info));
    return 0;
}

// Binds every binding of `object` whose routine a serving library of the
// set defines to the first such library in order, but those to the main
// program.
void bind_within_set(ElfObject& object, const char* provider, ProviderGroup group, const ElfObject& main) {
    object.for_each_binding([&](const ElfObject::Binding& binding) {
        void* current = binding.target();
        if (main.contains(current)) return;
        for (int index = 0; index < kLibraryCount; ++index) {
            if (!in_set(index, provider, group) || kLibraries[index].serves == ServedFamily::none ||
                !libraries[index].handle)
                continue;
            void* definition = libraries[index].object.own_definition(binding.symbol);
            if (!definition) continue;
            if (definition != current) object.write(binding, definition);
            return;
        }
    });
    object.end_writes();
}

bool open_one(int index, Failure& failure) {
    const ProviderLibrary& library = kLibraries[index];
    char path[kPathSize];
    int length = std::snprintf(path, sizeof path, "%s/%s", WOX_PROVIDER_LIBDIR, library.file);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) {
        failure.set(Failure::library, "the path does not fit", library.file);
        return false;
    }
    if (loader_unusable || (hold_abandoned && dynamic_loader_mid_change())) {
        failure.set(Failure::library, kLoaderMidChange, path);
        return false;
    }
    if (!begin_open(index)) {
        failure.set(Failure::library, "out of memory", path);
        return false;
    }
    void* handle = in_dynamic_loader([&] { return dlopen(path, RTLD_NOW | RTLD_LOCAL); });
    if (!handle) {
        in_progress.index = -1;
        const char* error = dlerror();
        failure.set(Failure::library, error ? error : "", path);
        return false;
    }
    ElfObject object = in_dynamic_loader([&] { return ElfObject::of_handle(handle); });
    // The entry library installed under a provider's name would call itself.
    if (std::strncmp(object.soname(), "libwox_", 7) == 0) {
        in_progress.index = -1;
        in_dynamic_loader([&] { return dlclose(handle); });
        char why[sizeof Failure::reason];
        std::snprintf(why, sizeof why, "%.*s is a library of this product, not a provider",
                      static_cast<int>(sizeof why / 2), path);
        failure.set(Failure::library, why, path);
        return false;
    }
    libraries[index] = {handle, object};

    NewObjects loaded;
    loaded.found.reserve(count_objects() + 16);
    in_dynamic_loader([&] { return dl_iterate_phdr(collect_new, &loaded); });
    bool opened_before = true;
    for (const ElfObject& other : loaded.found) opened_before &= other.base() != object.base();
    if (opened_before) loaded.found.push_back(object);
    ElfObject main = in_dynamic_loader([] { return ElfObject::main_program(); });
    for (ElfObject& other : loaded.found) bind_within_set(other, library.provider, library.group, main);
    in_progress.index = -1;
    return true;
}

// After taking the lock: a hold that a fork abandoned may have left an
// open stopped halfway, which is done again now, before another open
// counts its objects as loaded before. A failure is reported by the call
// that needs the library, when it tries again.
void resume_after_abandoned_hold() {
    if (!lock.take_abandoned()) return;
    hold_abandoned = true;
    loader_unusable = in_loader;
    if (in_progress.index < 0) return;
    libraries[in_progress.index] = {};
    Failure unreported;
    open_one(in_progress.index, unreported);
}

// Opens a library after the libraries before it in its set, which are its
// dependencies; a dependency that serves nothing may be missing.
bool open_in_order(int index, Failure& failure) {
    if (libraries[index].handle) return true;
    const ProviderLibrary& library = kLibraries[index];
    for (int before = 0; before < index; ++before) {
        if (!in_set(before, library.provider, library.group) || libraries[before].handle) continue;
        Failure ignored;
        Failure& outcome = kLibraries[before].serves == ServedFamily::none ? ignored : failure;
        if (!open_one(before, outcome) && &outcome == &failure) return false;
    }
    return open_one(index, failure);
}

bool choose_provider(const char* provider, ProviderGroup group, Failure& failure) {
    int primary = first_of(provider, group);
    if (!open_in_order(primary, failure)) return false;
    // Chosen once its threads are set: a child whose fork stopped this
    // halfway chooses again.
    if (group == ProviderGroup::lp64 || group == ProviderGroup::ilp64)
        provider_opened(group, libraries[primary].handle);
    GroupState& state = groups[static_cast<int>(group)];
    state.provider = kLibraries[primary].provider;
    state.published.store(state.provider, std::memory_order_release);
    return true;
}

// The provider of a group, chosen at its first use: WOX_PROVIDER names
// one; unset, OpenBLAS when it loads, else the system's libraries. FFTW3
// serves the FFT groups whatever the setting.
bool ensure_provider(ProviderGroup group, Failure& failure) {
    GroupState& state = groups[static_cast<int>(group)];
    if (state.provider) return true;
    if (group == ProviderGroup::fftw || group == ProviderGroup::fftwf)
        return choose_provider(kFftProvider, group, failure);
    const char* wanted = std::getenv("WOX_PROVIDER");
    if (wanted && *wanted) {
        if (std::strcmp(wanted, kFftProvider) == 0 || first_of(wanted, group) < 0) {
            char why[256];
            std::snprintf(why, sizeof why,
                          "WOX_PROVIDER names no provider: \"%.64s\" (openblas, blis, reference or system)", wanted);
            char setting[128];
            std::snprintf(setting, sizeof setting, "WOX_PROVIDER=%.64s", wanted);
            failure.set(Failure::library, why, setting);
            return false;
        }
        return choose_provider(wanted, group, failure);
    }
    Failure unavailable;
    if (choose_provider(kDefaultProvider, group, unavailable)) return true;
    return choose_provider(kFallbackProvider, group, failure);
}

void* find(ProviderFamily family, const char* symbol, const char* name, Failure& failure) {
    ProviderGroup group = group_of(family);
    ServedFamily serves = serves_of(family);
    if (!ensure_provider(group, failure)) return nullptr;
    const char* provider = groups[static_cast<int>(group)].provider;
    for (int index = 0; index < kLibraryCount; ++index) {
        if (!in_set(index, provider, group) || kLibraries[index].serves != serves) continue;
        if (!open_in_order(index, failure)) return nullptr;
        if (void* address = libraries[index].object.own_definition(symbol)) return address;
    }
    failure.set(Failure::routine, "", name);
    return nullptr;
}

}  // namespace

void* resolve(ProviderFamily family, const char* symbol, const char* name) {
    Failure failure;
    void* address;
    {
        std::lock_guard<ForkSafeMutex> guard(lock);
        resume_after_abandoned_hold();
        address = find(family, symbol, name, failure);
    }
    failure.report();
    return address;
}

void* primary_library(ProviderGroup group) {
    Failure failure;
    void* handle = nullptr;
    {
        std::lock_guard<ForkSafeMutex> guard(lock);
        resume_after_abandoned_hold();
        if (ensure_provider(group, failure))
            handle = libraries[first_of(groups[static_cast<int>(group)].provider, group)].handle;
    }
    failure.report();
    return handle;
}

ProviderGroup group_of_interface_layer() {
    return (entry::interface_layer() & 1) ? ProviderGroup::ilp64 : ProviderGroup::lp64;
}

const char* chosen_provider(ProviderGroup group) {
    return groups[static_cast<int>(group)].published.load(std::memory_order_acquire);
}

}  // namespace wox_backend
