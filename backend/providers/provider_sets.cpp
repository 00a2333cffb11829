// Choosing, opening and binding the provider libraries.
//
// A provider library is opened by its path below the system library
// directory, RTLD_LAZY | RTLD_LOCAL (and RTLD_DEEPBIND where nothing
// replaces a C library function): its names never reach the global scope.
// The symbol bindings of the objects its open brought in are then corrected
// (binding_correction.h), unless something else had loaded it before: a
// provider's own calls (LAPACK calling dgemm_) find what they would find
// had the program linked the provider where it links the entry library,
// never this product's entries, which the global scope offers, nor a
// library of the other integer width.
#include "provider_sets.h"

#include <link.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "binding_correction.h"
#include "blas_extensions.h"
#include "decision_trace.h"
#include "dynamic_loader.h"
#include "elf_object.h"
#include "entry_library.h"
#include "fork_safe_mutex.h"
#include "setting_value.h"

namespace wox_backend {

using wox_process::ForkSafeMutex;

namespace {

namespace dynamic_loader = wox_process::dynamic_loader;

constexpr ProviderLibrary kLibraries[] = {
#include "provider_table.inc"
};
constexpr int kLibraryCount = sizeof kLibraries / sizeof kLibraries[0];
constexpr size_t kPathSize = 4096;

struct LibraryState {
    void* handle = nullptr;
    ElfObject object;
    // Set when the bindings its open brought in could not be corrected: it
    // is never used, and every later open reports the same.
    char refused_object[sizeof CorrectionFailure::object] = "";
    int refused_error = 0;
};

struct GroupState {
    const char* provider = nullptr;
    std::atomic<const char*> published{nullptr};
    ProviderCapabilities capabilities;
};

ForkSafeMutex lock;
LibraryState libraries[kLibraryCount];
GroupState groups[kGroupCount];
ThreadRequests thread_counts;

// The open in progress, kept until it is complete: a fork can stop it
// halfway, and the child then opens the library again and binds all that
// the stopped open loaded. Whether the library was loaded before is asked
// before the open, which makes the answer yes: `earlier` is the handle of
// that earlier load (kept as the open's own handle, so that it cannot be
// closed and loaded again uncorrected), or null when this open loads it.
struct OpenInProgress {
    int index = -1;
    void* earlier = nullptr;
};
OpenInProgress in_progress;

// What went wrong, kept until the lock is released and then reported (a
// longer text is cut).
struct Failure {
    enum Kind { none, library, routine } kind = none;
    // A provider whose bindings could not be corrected: not passed over for
    // another library or provider, which would then use it uncorrected.
    bool refused = false;
    char reason[1024] = "";
    char subject[1024] = "";

    void set(Kind what, const char* why, const char* about) {
        kind = what;
        std::snprintf(reason, sizeof reason, "%.*s", static_cast<int>(sizeof reason - 1), why);
        std::snprintf(subject, sizeof subject, "%.*s", static_cast<int>(sizeof subject - 1), about);
    }
    // As the entry library reports its own; outside the lock, since an
    // exit handler may call in again.
    void report() const {
        if (kind == library) entry::report_library_failure(reason, subject);
        if (kind == routine) entry::report_missing_routine(reason, subject);
    }
};

ProviderGroup group_of(ProviderFamily family) { return kFamilyModel[family].group; }
ServedFamily serves_of(ProviderFamily family) { return kFamilyModel[family].serves; }

bool in_set(int index, const char* provider, ProviderGroup group) {
    return std::strcmp(kLibraries[index].provider, provider) == 0 && kLibraries[index].group == group;
}

int first_of(const char* provider, ProviderGroup group) {
    for (int index = 0; index < kLibraryCount; ++index)
        if (in_set(index, provider, group)) return index;
    return -1;
}

// The library's path below the system library directory; false when it
// does not fit.
bool path_of(const ProviderLibrary& library, char (&path)[kPathSize]) {
    int length = std::snprintf(path, sizeof path, "%s/%s", WOX_PROVIDER_LIBDIR, library.file);
    return length >= 0 && static_cast<size_t>(length) < sizeof path;
}

// Whether a loaded file is a provider library of the other integer width
// than the group `context` points to.
bool of_other_width(const char* path, const void* context) {
    ProviderGroup group = *static_cast<const ProviderGroup*>(context);
    if (fft_group(group)) return false;
    struct stat loaded, listed;
    if (!*path || stat(path, &loaded) != 0) return false;
    for (const ProviderLibrary& library : kLibraries) {
        char file[kPathSize];
        if (library.group == group || fft_group(library.group) || !path_of(library, file)) continue;
        if (stat(file, &listed) == 0 && listed.st_dev == loaded.st_dev && listed.st_ino == loaded.st_ino) return true;
    }
    return false;
}

void refuse(int index, Failure& failure) {
    const LibraryState& state = libraries[index];
    char why[sizeof Failure::reason];
    std::snprintf(why, sizeof why, "%.*s: cannot bind it within the provider: %s", static_cast<int>(sizeof why / 2),
                  state.refused_object, std::strerror(state.refused_error));
    char path[kPathSize];
    path_of(kLibraries[index], path);
    failure.set(Failure::library, why, path);
    failure.refused = true;
}

// Corrects what opening library `index` brought in, within the serving
// libraries of its set opened so far.
bool bind_within_set(int index) {
    const ProviderLibrary& library = kLibraries[index];
    const ElfObject* serving[kLibraryCount];
    int count = 0;
    for (int other = 0; other < kLibraryCount; ++other)
        if (in_set(other, library.provider, library.group) && kLibraries[other].serves != ServedFamily::none &&
            libraries[other].handle)
            serving[count++] = &libraries[other].object;
    const ProviderSetView set{serving, count, of_other_width, &library.group};
    CorrectionFailure failure;
    if (correct_bindings(libraries[index].object, set, failure)) return true;
    std::memcpy(libraries[index].refused_object, failure.object, sizeof failure.object);
    libraries[index].refused_error = failure.error;
    return false;
}

// Starts the open of a library, unless it is the one a fork stopped, whose
// answer to whether it was loaded before still holds.
void begin_open(int index, const char* path) {
    if (in_progress.index == index) return;
    in_progress.index = -1;
    in_progress.earlier = dynamic_loader::open(path, RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    in_progress.index = index;
}

// RTLD_DEEPBIND, or 0 where a C library function is replaced; decided at
// the first open, since the objects ahead of the C library were all loaded
// with the program.
int own_libraries_first() {
    static int flag = -1;
    if (flag < 0) {
        flag = c_library_interposed() ? 0 : RTLD_DEEPBIND;
        if (flag)
            trace_decision("providers are opened RTLD_LAZY|RTLD_LOCAL|RTLD_DEEPBIND: their own libraries first, "
                           "since nothing loaded ahead of the C library replaces one of its functions");
        else
            trace_decision("providers are opened RTLD_LAZY|RTLD_LOCAL through the global scope: something loaded "
                           "ahead of the C library replaces one of its functions, and must reach the provider too");
    }
    return flag;
}

bool open_one(int index, Failure& failure) {
    const ProviderLibrary& library = kLibraries[index];
    if (libraries[index].refused_error) {
        refuse(index, failure);
        return false;
    }
    char path[kPathSize];
    if (!path_of(library, path)) {
        failure.set(Failure::library, "the path does not fit", library.file);
        return false;
    }
    begin_open(index, path);
    // A provider's own symbol references (OpenBLAS has some 14,000) are
    // looked up in its own libraries first, not through the global scope,
    // whose many objects (this product's among them) each lookup would pass:
    // unless a program's replacement of a C library function (an allocator,
    // a sanitizer's runtime) must reach the provider as it reaches the
    // program. Either way the correction then binds the provider's routines.
    const int flags = RTLD_LAZY | RTLD_LOCAL | own_libraries_first();
    void* handle = in_progress.earlier;
    dynamic_loader::Error error;
    if (!handle) handle = dynamic_loader::open(path, flags, &error);
    if (!handle) {
        in_progress.index = -1;
        failure.set(Failure::library, error.text, path);
        return false;
    }
    ElfObject object = ElfObject::of_handle(handle);
    // The entry library installed under a provider's name would call itself.
    if (of_this_product(object)) {
        in_progress.index = -1;
        dynamic_loader::close(handle);
        char why[sizeof Failure::reason];
        std::snprintf(why, sizeof why, "%.*s is a library of this product, not a provider",
                      static_cast<int>(sizeof why / 2), path);
        failure.set(Failure::library, why, path);
        return false;
    }
    libraries[index].handle = handle;
    libraries[index].object = object;
    const bool bound = in_progress.earlier || bind_within_set(index);
    in_progress.index = -1;
    if (bound) return true;
    // Kept loaded as it is, never used.
    libraries[index].handle = nullptr;
    refuse(index, failure);
    return false;
}

// After taking the lock: a hold that a fork abandoned may have left an
// open stopped halfway, which is done again now, before another open
// counts its objects as loaded before; unless the fork stopped it inside
// the dynamic loader, after which every open fails (open_one). A failure is
// reported by the call that needs the library, when it tries again.
void resume_after_abandoned_hold() {
    if (!lock.take_abandoned()) return;
    const char* stopped = in_progress.index < 0 ? nullptr : kLibraries[in_progress.index].file;
    if (wox_process::loader_unusable()) {
        trace_decision("a fork stopped another thread holding the provider lock inside the dynamic loader%s%s: this "
                       "process opens no provider library any more",
                       stopped ? ", opening " : "", stopped ? stopped : "");
        // Its bindings may be half corrected: it does not count as opened.
        if (stopped) libraries[in_progress.index].handle = nullptr;
        return;
    }
    if (!stopped) {
        trace_decision("a fork stopped another thread holding the provider lock outside the dynamic loader, with no "
                       "open under way: a provider not yet chosen is chosen again");
        return;
    }
    trace_decision("a fork stopped another thread opening %s outside the dynamic loader: the open is done again",
                   stopped);
    libraries[in_progress.index].handle = nullptr;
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
        if (open_one(before, outcome) || (&outcome != &failure && !ignored.refused)) continue;
        if (&outcome != &failure) failure = ignored;
        return false;
    }
    return open_one(index, failure);
}

const char* group_name(ProviderGroup group) { return kGroupModel[static_cast<int>(group)].description; }

// The libraries a provider's capabilities are looked up in, opened: its
// first library; in an FFT group every library of its set, since FFTW3's
// planner threads are its threads library's (one that cannot be opened is
// passed over: the plans then keep FFTW3's own count).
int open_capability_libraries(int primary, void* (&handles)[kLibraryCount]) {
    const ProviderLibrary& first = kLibraries[primary];
    int count = 0;
    handles[count++] = libraries[primary].handle;
    if (!fft_group(first.group)) return count;
    for (int index = primary + 1; index < kLibraryCount; ++index) {
        Failure ignored;
        if (in_set(index, first.provider, first.group) && kLibraries[index].serves != ServedFamily::none &&
            open_in_order(index, ignored))
            handles[count++] = libraries[index].handle;
    }
    return count;
}

// Brings the provider of a group to the count the requests want.
void apply_requests(ProviderGroup group, const char* provider, const char* when) {
    groups[static_cast<int>(group)].capabilities.threads.bring_to(thread_counts.wanted(group), provider, group, when);
}

bool choose_provider(const char* provider, ProviderGroup group, Failure& failure) {
    int primary = first_of(provider, group);
    if (!open_in_order(primary, failure)) return false;
    void* handles[kLibraryCount];
    const int count = open_capability_libraries(primary, handles);
    GroupState& state = groups[static_cast<int>(group)];
    state.capabilities = find_capabilities(kLibraries[primary].provider, group, handles, count);
    // Chosen once its threads are set: a child whose fork stopped this
    // halfway chooses again.
    apply_requests(group, kLibraries[primary].provider, "applied as the provider opened");
    state.provider = kLibraries[primary].provider;
    state.published.store(state.provider, std::memory_order_release);
    return true;
}

// The provider of a group, chosen at its first use: WOX_PROVIDER names
// one; unset, OpenBLAS when it loads, else the system's libraries. FFTW3
// serves the FFT groups, SLEEF and libgomp vector math's, whatever the
// setting.
bool ensure_provider(ProviderGroup group, Failure& failure) {
    GroupState& state = groups[static_cast<int>(group)];
    if (state.provider) return true;
    const GroupModel& model = kGroupModel[static_cast<int>(group)];
    if (model.fixed_provider) {
        if (!choose_provider(model.fixed_provider, group, failure)) return false;
        // A library that runs threads is named itself: its provider row is
        // another library's (libgomp's is SLEEF's, which runs none).
        const ProviderLibrary& library = kLibraries[first_of(model.fixed_provider, group)];
        if (library.serves == ServedFamily::threads)
            trace_decision("%s provider: %s, which runs them for every provider", group_name(group), library.file);
        else
            trace_decision("%s provider: %s, which serves %s for every provider", group_name(group),
                           model.fixed_provider, model.fixed_serves);
        return true;
    }
    const char* given = std::getenv("WOX_PROVIDER");
    const std::string_view value = wox_process::setting_value(given);
    if (!value.empty()) {
        // Provider names are short: a longer value names none.
        char wanted[32] = "";
        if (value.size() < sizeof wanted) std::memcpy(wanted, value.data(), value.size());
        if (!*wanted || std::strcmp(wanted, kFftProvider) == 0 || first_of(wanted, group) < 0) {
            char why[256];
            std::snprintf(why, sizeof why,
                          "WOX_PROVIDER names no provider: \"%.64s\" (%s)", given, kProviderChoices);
            char setting[128];
            std::snprintf(setting, sizeof setting, "WOX_PROVIDER=%.64s", given);
            failure.set(Failure::library, why, setting);
            return false;
        }
        if (!choose_provider(wanted, group, failure)) return false;
        trace_decision("%s provider: %s, as WOX_PROVIDER asks", group_name(group), wanted);
        return true;
    }
    Failure unavailable;
    if (choose_provider(kDefaultProvider, group, unavailable)) {
        trace_decision("%s provider: %s, the default (WOX_PROVIDER is unset)", group_name(group), kDefaultProvider);
        return true;
    }
    if (unavailable.refused) {
        failure = unavailable;
        return false;
    }
    if (!choose_provider(kFallbackProvider, group, failure)) return false;
    trace_decision("%s provider: %s, since the default %s could not be loaded (%s: %s)", group_name(group),
                   kFallbackProvider, kDefaultProvider, unavailable.subject, unavailable.reason);
    return true;
}

// `symbol` in the libraries of the provider's set that serve `serves`
// (any that serves, for none), in order, opening them as needed.
void* find_in_set(const char* provider, ProviderGroup group, ServedFamily serves, const char* symbol,
                  Failure& failure) {
    for (int index = 0; index < kLibraryCount; ++index) {
        if (!in_set(index, provider, group) || kLibraries[index].serves == ServedFamily::none) continue;
        if (serves != ServedFamily::none && kLibraries[index].serves != serves) continue;
        if (!open_in_order(index, failure)) return nullptr;
        if (void* address = libraries[index].object.own_definition(symbol)) return address;
    }
    return nullptr;
}

void* find(ProviderFamily family, const char* symbol, const char* name, Failure& failure) {
    // A descriptor's number outside the model is refused, never read as
    // another family.
    if (family >= kFamilyCount) {
        char why[128];
        std::snprintf(why, sizeof why, "the back end has no provider family %u", static_cast<unsigned>(family));
        failure.set(Failure::routine, why, name);
        return nullptr;
    }
    ProviderGroup group = group_of(family);
    if (!ensure_provider(group, failure)) return nullptr;
    const GroupState& state = groups[static_cast<int>(group)];
    void* address = find_in_set(state.provider, group, serves_of(family), symbol, failure);
    // A BLAS extension the provider lacks, or computes wrong, may be the
    // back end's own.
    if (failure.kind == Failure::none && serves_of(family) == ServedFamily::blas)
        address = extension_routine(group, state.provider, state.capabilities.implementation, symbol, address);
    if (!address && failure.kind == Failure::none) failure.set(Failure::routine, "", name);
    return address;
}

}  // namespace

ProviderHold::ProviderHold() {
    lock.lock();
    resume_after_abandoned_hold();
}

ProviderHold::~ProviderHold() { lock.unlock(); }

ThreadRequests& ProviderHold::thread_requests() const { return thread_counts; }

const ProviderCapabilities* ProviderHold::capabilities(ProviderGroup group) const {
    const GroupState& state = groups[static_cast<int>(group)];
    return state.provider ? &state.capabilities : nullptr;
}

void ProviderHold::apply_thread_requests(ProviderGroup group, const char* when) const {
    if (const char* provider = groups[static_cast<int>(group)].provider) apply_requests(group, provider, when);
}

void* resolve(ProviderFamily family, const char* symbol, const char* name) {
    Failure failure;
    void* address;
    {
        ProviderHold hold;
        address = find(family, symbol, name, failure);
    }
    failure.report();
    return address;
}

void* resolve_quietly(ProviderFamily family, const char* symbol) {
    Failure ignored;
    ProviderHold hold;
    return find(family, symbol, symbol, ignored);
}

bool open_provider(ProviderGroup group) {
    Failure failure;
    bool open;
    {
        ProviderHold hold;
        open = ensure_provider(group, failure);
    }
    failure.report();
    return open;
}

bool open_provider_quietly(ProviderGroup group) {
    Failure ignored;
    ProviderHold hold;
    return ensure_provider(group, ignored);
}

VersionSource version_source(ProviderGroup group) {
    ProviderHold hold;
    const ProviderCapabilities* capabilities = hold.capabilities(group);
    return capabilities ? capabilities->version : VersionSource{};
}

ProviderGroup group_of_interface_layer() {
    return (entry::interface_layer() & 1) ? ProviderGroup::ilp64 : ProviderGroup::lp64;
}

void* find_in_open_provider(ProviderGroup group, const char* symbol) {
    const char* provider = groups[static_cast<int>(group)].provider;
    Failure ignored;
    return provider ? find_in_set(provider, group, ServedFamily::none, symbol, ignored) : nullptr;
}

const char* chosen_provider(ProviderGroup group) {
    return groups[static_cast<int>(group)].published.load(std::memory_order_acquire);
}

}  // namespace wox_backend
