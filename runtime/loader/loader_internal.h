// The loader's shared state and helpers; nothing here is exported.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "wox_rt_service.h"

#define WOX_HIDDEN __attribute__((visibility("hidden")))

// The installed exit handler; the exit-handler setter stub writes it.
extern "C" WOX_HIDDEN std::atomic<wox_exit_handler_t> custom_exit;

// Layer codes, -1 until chosen. Each is fixed once, by a compare-exchange
// from -1 in layer_selection.cpp (the only writer), so exactly one setter or
// rule wins. C names, so that assembly reads them with a plain 32-bit load.
extern "C" WOX_HIDDEN std::atomic<int> wox_threading;
extern "C" WOX_HIDDEN std::atomic<int> wox_interface;

namespace wox {

constexpr size_t kPathSize = 4096;
constexpr size_t kEnvWordSize = 32;
constexpr unsigned kSyclLibraryCount = 9;

using ::wox_interface;
using ::wox_threading;

// Directory buffers and the loader's error record.
extern char DispLibCWD[kPathSize] WOX_HIDDEN;
extern char DispLibPath[kPathSize] WOX_HIDDEN;
extern char EXEPath[kPathSize] WOX_HIDDEN;
extern char wox_load_lib_error[kPathSize] WOX_HIDDEN;

// Library handles, never closed.
extern void* wox_core_dll_handle WOX_HIDDEN;
extern void* wox_omp_dll_handle WOX_HIDDEN;
extern void* wox_threading_dll_handle WOX_HIDDEN;
extern void* wox_interface_dll_handle WOX_HIDDEN;
extern void* wox_cdft_core_dll_handle WOX_HIDDEN;
extern void* wox_sycl_dll_handle[kSyclLibraryCount] WOX_HIDDEN;

// The first word of an environment variable, at most 31 characters.
WOX_HIDDEN size_t wox_sdl_env_word(const char* name, char (&buffer)[kEnvWordSize]);
// The threading layer, chosen once; why it is that one in *origin when
// given (for the decision trace).
WOX_HIDDEN int wox_sdl_choose_threading_layer(const char** origin = nullptr);
// The interface layer (wox_determine_interface_layer), and why it is that
// one.
WOX_HIDDEN int wox_sdl_interface_layer(const char** origin);
// The cluster-FFT rule for an interface code still unset: the whole word of
// WOX_INTERFACE_LAYER, "ILP64"/"ilp64" gives 1, anything else 0.
WOX_HIDDEN void wox_fix_interface_layer_for_cluster();

// Loader pieces shared by the host, device and cluster resolvers.
WOX_HIDDEN int wox_sdl_load_libraries();
// Opens a back-end library: by a plain name in this library's directory,
// then the executable's, then by the dynamic loader's own search. Which of
// them found it in *found_in when given (for the decision trace).
WOX_HIDDEN void* WOX_Load_Lib_Ex(const char* name, const char** found_in = nullptr);
// Messages 1430 and 1 for a library that could not be opened, then the exit service.
WOX_HIDDEN void wox_report_library_failure(const char* name);
// Message 3 for a name found nowhere, then the exit service.
WOX_HIDDEN void wox_report_missing_function(const char* name);

}  // namespace wox
