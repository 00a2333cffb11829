// Back-end library loading: directories, library search, load order and the
// host resolver.
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dynamic_loader.h"
#include "fork_steps.h"
#include "library_services.h"
#include "loaded_objects.h"
#include "loader_internal.h"
#include "trace_lines.h"

namespace wox {

char DispLibCWD[kPathSize];
char DispLibPath[kPathSize];
char EXEPath[kPathSize];
char wox_load_lib_error[kPathSize];

void* wox_core_dll_handle;
void* wox_omp_dll_handle;
void* wox_threading_dll_handle;
void* wox_interface_dll_handle;

namespace {

const char* const core_cfg_names = "libwox_core.so.2";
const char* const interface_cfg_names[4] = {
    "libwox_orvik_lp64.so.2",
    "libwox_orvik_ilp64.so.2",
    "libwox_gf_lp64.so.2",
    "libwox_gf_ilp64.so.2",
};
const char* const OMP_Path = "../../../compiler/lib/orvik64/";

struct ThreadingLayerFiles {
    const char* library;
    const char* runtimes[3];  // in trial order, null-terminated
};
const ThreadingLayerFiles kThreadingLayerFiles[5] = {
    {"libwox_orvik_thread.so.2", {"libvomp5.so", nullptr, nullptr}},
    {"libwox_sequential.so.2", {nullptr, nullptr, nullptr}},
    {"libwox_pgi_thread.so.2", {"libpgmp.so", nullptr, nullptr}},
    {"libwox_gnu_thread.so.2", {"libgomp.so.1", "libgomp.so", "libvomp5.so"}},
    {"libwox_ksu_thread.so.2", {"libksu.so.2", nullptr, nullptr}},
};

constexpr int kLazyGlobal = RTLD_LAZY | RTLD_GLOBAL;

// Messages 1430 (the reason) and 1 (the library), then the exit service.
void report_library_failure(const char* reason, const char* library) {
    wox_serv_print(0, 1430, 1, reason);
    wox_serv_print(0, 1, 1, library);
    wox_serv_iface_exit(2);
}

// Message 1430 for a reason when there is one, message 3 (the name), then
// the exit service.
void report_missing_routine(const char* reason, const char* name) {
    if (*reason) wox_serv_print(0, 1430, 1, reason);
    wox_serv_print(0, 3, 1, name);
    wox_serv_iface_exit(2);
}

int trace_switched_on() { return wox_process::trace_switched_on() ? 1 : 0; }

// What the core reports its failures through (library_services.h).
const wox_entry_services kServicesForTheCore = {
    sizeof(wox_entry_services),    wox_serv_print,
    wox_serv_iface_exit,           wox_determine_interface_layer,
    wox_serv_get_envmode_variable, wox_serv_set_envmode_variable,
    report_library_failure,        report_missing_routine,
    trace_switched_on,
};

// Where a library was found, for the decision trace.
constexpr const char* kInLibraryDirectory = "found in the entry library's directory";
constexpr const char* kInExecutableDirectory = "found in the executable's directory";
constexpr const char* kInCompilerDirectory = "found in the compiler directory beside the entry library";
constexpr const char* kBySearch = "found by the dynamic loader's own search";

// The places a library is tried, for the decision trace of each attempt
// that failed.
enum class Place { library_directory, executable_directory, compiler_directory };

bool has_slash(const char* name) { return std::strchr(name, '/') != nullptr; }

// Directory followed by file name in a candidate buffer; false when the
// whole path does not fit (the attempt is then skipped, never cut).
bool build_candidate(char (&candidate)[kPathSize], const char* directory, const char* name,
                     const char* middle = "") {
    size_t total = wox_serv_strnlen_s(directory, kPathSize) + std::strlen(middle) + std::strlen(name);
    if (total >= kPathSize) return false;
    candidate[0] = '\0';
    wox_serv_strncpy_s(candidate, kPathSize, directory, kPathSize);
    wox_serv_strncat_s(candidate, kPathSize, middle, kPathSize);
    wox_serv_strncat_s(candidate, kPathSize, name, kPathSize);
    return true;
}

namespace dynamic_loader = wox_process::dynamic_loader;

// An open of a back-end library or runtime, with the loader's text of a
// failure in *error when given.
void* open_library(const char* file, dynamic_loader::Error* error = nullptr) {
    return dynamic_loader::open(file, kLazyGlobal, error);
}

void* open_in(const char* directory, const char* name, const char* middle = "",
              dynamic_loader::Error* error = nullptr) {
    char candidate[kPathSize];
    if (!build_candidate(candidate, directory, name, middle)) return nullptr;
    return open_library(candidate, error);
}

// The decision trace of an attempt that failed, with the loader's reason:
// "NAME not loaded from PLACE DIRECTORY: REASON". An attempt skipped since
// its path would not fit has no reason.
void trace_failed_attempt(const char* name, Place place, const char* directory, const char* reason) {
    if (!wox_process::trace_switched_on()) return;
    static constexpr const char* kPlaces[] = {"the entry library's directory", "the executable's directory",
                                              "the compiler directory beside the entry library"};
    const char* middle = place == Place::compiler_directory ? OMP_Path : "";
    if (!*directory) {
        wox_process::print_trace_line("%s not loaded from %s, which is unknown (so by the dynamic loader's own "
                                      "search): %s",
                                      name, kPlaces[static_cast<int>(place)], reason);
    } else if (!*reason) {
        wox_process::print_trace_line("%s not tried in %s %s%s: the path would reach %zu bytes", name,
                                      kPlaces[static_cast<int>(place)], directory, middle, kPathSize);
    } else {
        wox_process::print_trace_line("%s not loaded from %s %s%s: %s", name, kPlaces[static_cast<int>(place)],
                                      directory, middle, reason);
    }
}

// The same for the dynamic loader's own search, with the library path it
// reads (none in secure mode, where it ignores the variable).
void trace_failed_search(const char* name, const char* reason) {
    if (!wox_process::trace_switched_on()) return;
    const char* path = getauxval(AT_SECURE) != 0 ? nullptr : std::getenv("LD_LIBRARY_PATH");
    if (path && *path) {
        wox_process::print_trace_line("%s not found by the dynamic loader's own search (LD_LIBRARY_PATH=%s, then "
                                      "its cache and the system directories): %s",
                                      name, path, reason);
    } else {
        wox_process::print_trace_line("%s not found by the dynamic loader's own search (no LD_LIBRARY_PATH; its "
                                      "cache and the system directories): %s",
                                      name, reason);
    }
}

// Cut a path after its last "/"; nothing is cut without a "/" or when the
// text fills the buffer.
void cut_after_last_slash(char (&path)[kPathSize]) {
    size_t length = wox_serv_strnlen_s(path, kPathSize);
    if (length >= kPathSize - 1) return;
    char* slash = std::strrchr(path, '/');
    if (slash) slash[1] = '\0';
}

// Reads "/proc/self/exe"; false, with the path left empty, when the link
// cannot be read (no /proc) or names 4,096 bytes or more.
bool read_executable_path(char (&path)[kPathSize]) {
    ssize_t length = readlink("/proc/self/exe", path, kPathSize);
    if (length < 1 || length > static_cast<ssize_t>(kPathSize - 1)) {
        path[0] = '\0';
        return false;
    }
    path[length] = '\0';
    return true;
}

// The executable's directory. Left empty, so that the search passes it
// over, when the link cannot be read, and in secure mode (a setuid or setgid
// program), where anyone could place a library beside a link to it.
void find_executable_directory() {
    EXEPath[0] = '\0';
    if (getauxval(AT_SECURE) != 0) return;
    if (read_executable_path(EXEPath)) cut_after_last_slash(EXEPath);
}

// This library's directory, from the dynamic loader's record of its file
// (the name it was opened or found under, links not followed); a relative
// name is joined to the working directory of load time. Left empty (the
// attempt there becomes one by plain name) when no directory is known.
void find_library_directory() {
    DispLibPath[0] = '\0';
    const wox_process::LoadedObject self =
        wox_process::object_holding(reinterpret_cast<const void*>(&find_library_directory));
    if (!self.found) return;
    if (self.name && self.name[0] == '/') {
        wox_serv_strncpy_s(DispLibPath, kPathSize, self.name, kPathSize);
    } else if (self.name && self.name[0] != '\0') {
        if (DispLibCWD[0] == '\0') return;  // the working directory was unreadable at load time
        wox_serv_strncpy_s(DispLibPath, kPathSize, DispLibCWD, kPathSize);
        wox_serv_strncat_s(DispLibPath, kPathSize, self.name, kPathSize);
    } else if (!read_executable_path(DispLibPath)) {  // no file name: part of the executable
        return;
    }
    cut_after_last_slash(DispLibPath);
}

// False from the start of a directory search to its end: a child forked
// while another thread was searching finds it false and searches again,
// instead of using a half-written directory.
std::atomic<bool> directories_found{false};

void Init_WOX_Loader() {
    directories_found.store(false);  // before any write of the search
    find_library_directory();
    find_executable_directory();
    directories_found.store(true, std::memory_order_release);
}

// The executable's directory is tried when it is known and is not this
// library's directory.
bool try_executable_directory() {
    return EXEPath[0] != '\0' && std::strncmp(DispLibPath, EXEPath, kPathSize) != 0;
}

void* WOX_Load_OMP_Lib(const char* name, const char** found_in) {
    if (wox_process::loader_unusable()) return nullptr;  // passed over like a missing runtime
    dynamic_loader::Error error;
    if (!has_slash(name)) {
        *found_in = kInLibraryDirectory;
        if (void* handle = open_in(DispLibPath, name, "", &error)) return handle;
        trace_failed_attempt(name, Place::library_directory, DispLibPath, error.text);
        *found_in = kInExecutableDirectory;
        if (try_executable_directory()) {
            error = {};
            if (void* handle = open_in(EXEPath, name, "", &error)) return handle;
            trace_failed_attempt(name, Place::executable_directory, EXEPath, error.text);
        }
        // Without a library directory the compiler directory would be taken
        // relative to the working directory: never load from there.
        *found_in = kInCompilerDirectory;
        if (DispLibPath[0] != '\0') {
            error = {};
            if (void* handle = open_in(DispLibPath, name, OMP_Path, &error)) return handle;
            trace_failed_attempt(name, Place::compiler_directory, DispLibPath, error.text);
        }
    }
    *found_in = kBySearch;
    void* handle = open_library(name, &error);
    if (!handle) trace_failed_search(name, error.text);
    return handle;
}

int load_failure(const char* name) {
    wox_report_library_failure(name);
    return -1;
}

}  // namespace

void wox_report_library_failure(const char* name) { report_library_failure(wox_load_lib_error, name); }

void wox_report_missing_function(const char* name) { report_missing_routine("", name); }

void* WOX_Load_Lib_Ex(const char* name, const char** found_in) {
    const char* where = nullptr;
    void* handle = nullptr;
    if (wox_serv_libc_is_static() == 1) {
        if (wox_process::trace_switched_on())
            wox_process::print_trace_line("%s not loaded: the C library is linked into the program statically", name);
        return nullptr;
    }
    if (wox_process::loader_unusable()) {
        wox_serv_strncpy_s(wox_load_lib_error, kPathSize, wox_process::kLoaderUnusable, kPathSize);
        if (wox_process::trace_switched_on())
            wox_process::print_trace_line("%s not loaded: %s", name, wox_process::kLoaderUnusable);
        return nullptr;
    }
    // The failure reported is the first attempt's: the library's own directory.
    bool plain = !has_slash(name);
    dynamic_loader::Error error;
    if (plain && (handle = open_in(DispLibPath, name, "", &error))) {
        where = kInLibraryDirectory;
    } else {
        wox_serv_strncpy_s(wox_load_lib_error, kPathSize, error.text, kPathSize);
        if (plain) trace_failed_attempt(name, Place::library_directory, DispLibPath, error.text);
        const bool executable_directory = plain && try_executable_directory();
        error = {};
        if (executable_directory && (handle = open_in(EXEPath, name, "", &error))) {
            where = kInExecutableDirectory;
        } else {
            if (executable_directory) trace_failed_attempt(name, Place::executable_directory, EXEPath, error.text);
            error = {};
            handle = open_library(name, &error);
            where = kBySearch;
            if (!handle) trace_failed_search(name, error.text);
        }
    }
    if (found_in) *found_in = where;
    return handle;
}

namespace {

// The entry library's own choices, for the decision trace: a line per
// library loaded, with where it was found, or per library none of whose
// attempts loaded it (each attempt has its line before).
class LoadTrace {
   public:
    LoadTrace() : on_(wox_process::trace_switched_on()) {}

    // "WHAT NAME[, WHY]: PATH, WHERE"
    void loaded(const char* what, const char* name, const char* why, void* handle, const char* where) const {
        if (!on_) return;
        const link_map* map = dynamic_loader::link_map_of(handle);
        wox_process::print_trace_line("%s %s%s%s: %s, %s", what, name, why ? ", " : "", why ? why : "",
                                      map && map->l_name && *map->l_name ? map->l_name : name, where);
    }

    // "WHAT NAME[, WHY]: cannot be loaded"
    void not_loaded(const char* what, const char* name, const char* why) const {
        if (!on_) return;
        wox_process::print_trace_line("%s %s%s%s: cannot be loaded", what, name, why ? ", " : "", why ? why : "");
    }

    void runtime_missing(const ThreadingLayerFiles& layer) const {
        if (!on_) return;
        char tried[256] = "";
        int used = 0;
        for (const char* runtime : layer.runtimes) {
            if (!runtime || used < 0 || used >= static_cast<int>(sizeof tried)) break;
            used += std::snprintf(tried + used, sizeof tried - used, "%s%s", used ? ", " : "", runtime);
        }
        wox_process::print_trace_line("threading runtime of %s: none could be loaded (%s)", layer.library, tried);
    }

   private:
    bool on_;
};

int load_layers(const LoadTrace& trace) {
    const char* why = nullptr;
    const char* where = nullptr;
    int threading = wox_sdl_choose_threading_layer(&why);
    const ThreadingLayerFiles& layer = kThreadingLayerFiles[threading];
    if (threading == 2) wox_serv_print(0, 1452, 0);
    void* runtime = nullptr;
    for (const char* candidate : layer.runtimes) {
        if (!candidate) break;
        runtime = WOX_Load_OMP_Lib(candidate, &where);
        if (runtime) {
            trace.loaded("threading runtime", candidate, nullptr, runtime, where);
            break;
        }
    }
    if (!runtime && layer.runtimes[0]) trace.runtime_missing(layer);
    wox_omp_dll_handle = runtime;

    wox_threading_dll_handle = WOX_Load_Lib_Ex(layer.library, &where);
    if (!wox_threading_dll_handle) {
        trace.not_loaded("threading layer", layer.library, why);
        return load_failure(layer.library);
    }
    trace.loaded("threading layer", layer.library, why, wox_threading_dll_handle, where);

    const char* interface_name = interface_cfg_names[wox_sdl_interface_layer(&why) & 3];
    wox_interface_dll_handle = WOX_Load_Lib_Ex(interface_name, &where);
    if (!wox_interface_dll_handle) {
        trace.not_loaded("interface layer", interface_name, why);
        return load_failure(interface_name);
    }
    trace.loaded("interface layer", interface_name, why, wox_interface_dll_handle, where);
    return 0;
}

}  // namespace

int wox_sdl_load_libraries() {
    if (wox_interface_dll_handle) return 0;
    if (!directories_found.load(std::memory_order_acquire) || DispLibPath[0] == '\0') Init_WOX_Loader();

    const LoadTrace trace;
    const char* where = nullptr;
    wox_core_dll_handle = WOX_Load_Lib_Ex(core_cfg_names, &where);
    if (!wox_core_dll_handle) {
        trace.not_loaded("core", core_cfg_names, nullptr);
        return load_failure(core_cfg_names);
    }
    // A fork under way now skips the core's own fork handlers.
    wox_process::adopt_fork_hooks(wox_core_dll_handle, &kServicesForTheCore);
    trace.loaded("core", core_cfg_names, nullptr, wox_core_dll_handle, where);
    return load_layers(trace);
}

}  // namespace wox

namespace {

// Records this library's working directory at load time. Nothing else is
// done at load: back-end libraries are opened by the first resolution. A
// working directory that cannot be read (removed, or a name of 4,096 bytes
// or more) stays empty: ending the process inside dlopen is not a library's
// call, and only a relative file name of this library needs it.
__attribute__((constructor)) void _Init_WOX_Loader() {
    using wox::DispLibCWD;
    if (!getcwd(DispLibCWD, wox::kPathSize)) {
        DispLibCWD[0] = '\0';
        return;
    }
    size_t length = wox_serv_strnlen_s(DispLibCWD, wox::kPathSize);
    if (length <= wox::kPathSize - 2) wox_serv_strncat_s(DispLibCWD, wox::kPathSize, "/", 2);
}

}  // namespace

extern "C" {

// 1 when printf lies in no object the dynamic loader knows.
WOX_API int wox_serv_libc_is_static(void) {
    return wox_process::object_holding(reinterpret_cast<const void*>(&std::printf)).found ? 0 : 1;
}

WOX_API void* wox_sdl_load_function(const char* name) {
    using namespace wox;
    if (!wox_interface_dll_handle && wox_sdl_load_libraries() != 0) return nullptr;
    if (void* address = wox_process::dynamic_loader::symbol(wox_interface_dll_handle, name)) return address;
    if (void* address = wox_process::dynamic_loader::symbol(wox_core_dll_handle, name)) return address;
    wox_report_missing_function(name);
    return nullptr;
}

}  // extern "C"
