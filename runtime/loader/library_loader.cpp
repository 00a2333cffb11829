// Back-end library loading: directories, library search, load order and the
// host resolver.
#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "loader_internal.h"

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

void* open_in(const char* directory, const char* name, const char* middle = "") {
    char candidate[kPathSize];
    if (!build_candidate(candidate, directory, name, middle)) return nullptr;
    return dlopen(candidate, kLazyGlobal);
}

// Cut a path after its last "/"; nothing is cut without a "/" or when the
// text fills the buffer.
void cut_after_last_slash(char (&path)[kPathSize]) {
    size_t length = wox_serv_strnlen_s(path, kPathSize);
    if (length >= kPathSize - 1) return;
    char* slash = std::strrchr(path, '/');
    if (slash) slash[1] = '\0';
}

// A loaded object, found by an address inside one of its segments; name is
// the file name the loader records for it ("" for the executable).
struct LoadedObject {
    bool found = false;
    const char* name = nullptr;
};

struct ObjectQuery {
    uintptr_t address;
    LoadedObject result;
};

int match_object(dl_phdr_info* info, size_t, void* data) {
    auto* query = static_cast<ObjectQuery*>(data);
    for (ElfW(Half) index = 0; index < info->dlpi_phnum; ++index) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[index];
        if (segment.p_type != PT_LOAD) continue;
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (query->address - start < segment.p_memsz) {
            query->result = {true, info->dlpi_name};
            return 1;
        }
    }
    return 0;
}

// The loader's own list of objects and their segments, as dladdr uses to
// find the object, without dladdr's scan of that object's symbols for the
// nearest one (this library has some 65,000).
LoadedObject object_holding(const void* address) {
    ObjectQuery query{reinterpret_cast<uintptr_t>(address), {}};
    dl_iterate_phdr(match_object, &query);
    return query.result;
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
    const LoadedObject self = object_holding(reinterpret_cast<const void*>(&find_library_directory));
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

// A fill abandoned by a fork may have stopped inside dlopen, leaving the
// dynamic loader's list of libraries half-changed in the child for good; a
// further dlopen there would end the process with the dynamic loader's
// assertion. Checked only after such a fork: elsewhere a thread of the
// process may be opening a library, and the state changes only for a while.
std::atomic<bool> fill_abandoned{false};
const char* const kLoaderMidChange =
    "the process was forked while another thread was opening a library, which left the dynamic loader "
    "unable to open more";

// The dynamic loader's record of its state, where debuggers find it: in the
// executable's DT_DEBUG entry. A program that refers to _r_debug itself
// holds a copy of the record that the loader never updates.
int find_loader_record(dl_phdr_info* info, size_t, void* data) {
    for (ElfW(Half) index = 0; index < info->dlpi_phnum; ++index) {
        if (info->dlpi_phdr[index].p_type != PT_DYNAMIC) continue;
        auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[index].p_vaddr);
        for (; entry->d_tag != DT_NULL; ++entry)
            if (entry->d_tag == DT_DEBUG && entry->d_un.d_ptr != 0)
                *static_cast<const r_debug**>(data) = reinterpret_cast<const r_debug*>(entry->d_un.d_ptr);
    }
    return 1;  // the executable comes first; the rest do not matter
}

const r_debug* dynamic_loader_record() {
    const r_debug* record = &_r_debug;
    dl_iterate_phdr(find_loader_record, &record);
    return record;
}

bool dynamic_loader_mid_change() {
    return fill_abandoned.load(std::memory_order_relaxed) &&
           dynamic_loader_record()->r_state != r_debug::RT_CONSISTENT;
}

void* WOX_Load_OMP_Lib(const char* name) {
    if (dynamic_loader_mid_change()) return nullptr;  // passed over like a missing runtime
    if (!has_slash(name)) {
        if (void* handle = open_in(DispLibPath, name)) return handle;
        if (try_executable_directory()) {
            if (void* handle = open_in(EXEPath, name)) return handle;
        }
        // Without a library directory the compiler directory would be taken
        // relative to the working directory: never load from there.
        if (DispLibPath[0] != '\0') {
            if (void* handle = open_in(DispLibPath, name, OMP_Path)) return handle;
        }
    }
    if (void* handle = dlopen(name, kLazyGlobal)) return handle;
    dlerror();
    return nullptr;
}

int load_failure(const char* name) {
    wox_report_library_failure(name);
    return -1;
}

}  // namespace

void wox_report_library_failure(const char* name) {
    wox_serv_print(0, 1430, 1, wox_load_lib_error);
    wox_serv_print(0, 1, 1, name);
    wox_serv_iface_exit(2);
}

void wox_report_missing_function(const char* name) {
    wox_serv_print(0, 3, 1, name);
    wox_serv_iface_exit(2);
}

void wox_note_abandoned_fill() { fill_abandoned.store(true, std::memory_order_relaxed); }

void* WOX_Load_Lib_Ex(const char* name) {
    if (wox_serv_libc_is_static() == 1) return nullptr;
    if (dynamic_loader_mid_change()) {
        wox_serv_strncpy_s(wox_load_lib_error, kPathSize, kLoaderMidChange, kPathSize);
        return nullptr;
    }
    bool plain = !has_slash(name);
    if (plain) {
        if (void* handle = open_in(DispLibPath, name)) return handle;
    }
    const char* error = dlerror();
    wox_load_lib_error[0] = '\0';
    if (error) wox_serv_strncpy_s(wox_load_lib_error, kPathSize, error, kPathSize);
    if (plain && try_executable_directory()) {
        if (void* handle = open_in(EXEPath, name)) return handle;
    }
    return dlopen(name, kLazyGlobal);
}

int wox_sdl_load_libraries() {
    if (wox_interface_dll_handle) return 0;
    if (!directories_found.load(std::memory_order_acquire) || DispLibPath[0] == '\0') Init_WOX_Loader();

    wox_core_dll_handle = WOX_Load_Lib_Ex(core_cfg_names);
    if (!wox_core_dll_handle) return load_failure(core_cfg_names);

    int threading = wox_sdl_choose_threading_layer();
    const ThreadingLayerFiles& layer = kThreadingLayerFiles[threading];
    if (threading == 2) wox_serv_print(0, 1452, 0);
    void* runtime = nullptr;
    for (const char* candidate : layer.runtimes) {
        if (!candidate) break;
        runtime = WOX_Load_OMP_Lib(candidate);
        if (runtime) break;
    }
    wox_omp_dll_handle = runtime;

    wox_threading_dll_handle = WOX_Load_Lib_Ex(layer.library);
    if (!wox_threading_dll_handle) return load_failure(layer.library);

    const char* interface_name = interface_cfg_names[wox_determine_interface_layer() & 3];
    wox_interface_dll_handle = WOX_Load_Lib_Ex(interface_name);
    if (!wox_interface_dll_handle) return load_failure(interface_name);
    return 0;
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
    return wox::object_holding(reinterpret_cast<const void*>(&std::printf)).found ? 0 : 1;
}

WOX_API void* wox_sdl_load_function(const char* name) {
    using namespace wox;
    if (!wox_interface_dll_handle && wox_sdl_load_libraries() != 0) return nullptr;
    if (void* address = dlsym(wox_interface_dll_handle, name)) return address;
    if (void* address = dlsym(wox_core_dll_handle, name)) return address;
    wox_report_missing_function(name);
    return nullptr;
}

}  // extern "C"
