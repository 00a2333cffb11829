// Resolvers of the offload (device library) and cluster-FFT entries.
#include "dynamic_loader.h"
#include "loader_internal.h"

namespace wox {

// Null until load_cdft_core opens the cluster core; once set, later calls skip loading.
void* wox_cdft_core_dll_handle;
// Indexed like sycl_cfg_names; each entry stays null until wox_sdl_load_sycl_function first asks
// for that index.
void* wox_sycl_dll_handle[kSyclLibraryCount];

namespace {

const char* const sycl_cfg_names[kSyclLibraryCount] = {
    "libwox_sycl.so.4",        "libwox_sycl_blas.so.4",   "libwox_sycl_lapack.so.4",
    "libwox_sycl_dft.so.4",    "libwox_sycl_sparse.so.4", "libwox_sycl_vm.so.4",
    "libwox_sycl_rng.so.4",    "libwox_sycl_stats.so.4",  "libwox_sycl_data_fitting.so.4",
};
const char* const cdft_core_cfg_names = "libwox_cdft_core.so.2";

// Steps shared by both cluster resolvers: main libraries, then the cluster core.
void load_cdft_core() {
    if (wox_cdft_core_dll_handle) return;
    // The interface code is fixed first, so the main libraries loaded next use the cluster rule's
    // choice.
    wox_fix_interface_layer_for_cluster();
    if (!wox_interface_dll_handle) wox_sdl_load_libraries();
    wox_cdft_core_dll_handle = WOX_Load_Lib_Ex(cdft_core_cfg_names);
    // On failure the handle stays null, and lookup then returns nullptr for every name in it.
    if (!wox_cdft_core_dll_handle) wox_report_library_failure(cdft_core_cfg_names);
}

void* lookup(void* handle, const char* name) {
    // A null handle gives nullptr without asking the dynamic loader.
    return handle ? wox_process::dynamic_loader::symbol(handle, name) : nullptr;
}

}  // namespace
}  // namespace wox

extern "C" {

WOX_API void* wox_sdl_load_sycl_function(const char* name, uint32_t index) {
    using namespace wox;
    // An index outside the table is a failed resolution, never an
    // out-of-bounds read.
    if (index >= kSyclLibraryCount) {
        wox_report_missing_function(name);
        return nullptr;
    }
    if (!wox_sycl_dll_handle[index]) {
        // The main libraries load before any device library; if they fail, nullptr is returned
        // with no further report here.
        if (!wox_interface_dll_handle && wox_sdl_load_libraries() != 0) return nullptr;
        if (!wox_sycl_dll_handle[index]) {
            wox_sycl_dll_handle[index] = WOX_Load_Lib_Ex(sycl_cfg_names[index]);
            if (!wox_sycl_dll_handle[index]) {
                wox_report_library_failure(sycl_cfg_names[index]);
                return nullptr;
            }
        }
    }
    // For example, index 3 opens "libwox_sycl_dft.so.4", and the name is looked up in that library
    // only.
    if (void* address = lookup(wox_sycl_dll_handle[index], name)) return address;
    wox_report_missing_function(name);
    return nullptr;
}

WOX_API void* wox_sdl_load_cdft_function(const char* name) {
    using namespace wox;
    load_cdft_core();
    // The interface library is searched before the cluster core, so a name in both resolves to the
    // interface's.
    if (void* address = lookup(wox_interface_dll_handle, name)) return address;
    if (void* address = lookup(wox_cdft_core_dll_handle, name)) return address;
    wox_report_missing_function(name);
    return nullptr;
}

WOX_API void* wox_sdl_load_cdft_core_function(const char* name) {
    using namespace wox;
    load_cdft_core();
    if (void* address = lookup(wox_cdft_core_dll_handle, name)) return address;
    wox_report_missing_function(name);
    return nullptr;
}

}  // extern "C"
