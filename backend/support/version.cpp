// The version string: the open back end and the implementations under it.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "provider_sets.h"

#define WOX_EXPORT extern "C" __attribute__((visibility("default")))

namespace wox_backend {

namespace {

// What the provider says of itself: OpenBLAS its configuration, BLIS its
// version, LAPACK its version.
void describe_provider(void* provider, char* text, size_t size) {
    if (auto config = reinterpret_cast<const char* (*)(void)>(dlsym(provider, "openblas_get_config"))) {
        std::snprintf(text, size, "%s", config());
        return;
    }
    if (auto version = reinterpret_cast<const char* (*)(void)>(dlsym(provider, "bli_info_get_version_str"))) {
        std::snprintf(text, size, "BLIS %s", version());
        return;
    }
    using Ilaver = void (*)(int*, int*, int*);
    if (auto ilaver = reinterpret_cast<Ilaver>(dlsym(provider, "ilaver_"))) {
        int major = 0, minor = 0, patch = 0;
        ilaver(&major, &minor, &patch);
        std::snprintf(text, size, "LAPACK %d.%d.%d", major, minor, patch);
        return;
    }
    std::snprintf(text, size, "no version given");
}

// The text, formed anew at each call; the providers are loaded for it (a
// provider that cannot be loaded is reported as any failed load is).
void version_text(char* text, size_t size) {
    ProviderGroup group = group_of_interface_layer();
    char blas[256] = "not loaded";
    if (void* provider = primary_library(group)) describe_provider(provider, blas, sizeof blas);
    const char* fftw = "not loaded";
    if (void* library = primary_library(ProviderGroup::fftw))
        if (auto version = static_cast<const char*>(dlsym(library, "fftw_version"))) fftw = version;
    const char* provider = chosen_provider(group);
    std::snprintf(text, size,
                  "Wox open back end for libwox_rt.so.2: BLAS, CBLAS, LAPACK and LAPACKE (%s integers) by the %s "
                  "provider (%s); FFT by FFTW3 (%s); vector math by the C library's libm",
                  group == ProviderGroup::ilp64 ? "64-bit" : "32-bit", provider ? provider : "no", blas, fftw);
}

}  // namespace

}  // namespace wox_backend

// C form: at most length - 1 characters and a terminating zero; nothing
// for a length below 1.
WOX_EXPORT void WOX_Get_Version_String(char* buffer, int length) {
    if (!buffer || length < 1) return;
    char text[1024];
    wox_backend::version_text(text, sizeof text);
    std::snprintf(buffer, static_cast<size_t>(length), "%s", text);
}

// Fortran form: the CHARACTER buffer of the given length, padded with
// blanks, without a terminating zero.
WOX_EXPORT void WOX_GET_VERSION_STRING(char* buffer, int length) {
    if (!buffer || length < 1) return;
    char text[1024];
    wox_backend::version_text(text, sizeof text);
    size_t size = std::strlen(text), wanted = static_cast<size_t>(length);
    std::memcpy(buffer, text, size < wanted ? size : wanted);
    if (size < wanted) std::memset(buffer + size, ' ', wanted - size);
}
