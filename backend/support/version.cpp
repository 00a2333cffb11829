// The version string and record: the open back end and the implementations
// under it.
#include <cpuid.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "fork_safe_mutex.h"
#include "provider_sets.h"
#include "vector_math_provider.h"
#include "wox_rt_support.h"

#define WOX_EXPORT extern "C" __attribute__((visibility("default")))

namespace wox_backend {

using wox_process::ForkSafeMutex;

namespace {

// The family of a group's BLAS, CBLAS and LAPACK routines.
ProviderFamily blas_family(ProviderGroup group) {
    for (const FamilyModel& family : kFamilyModel)
        if (family.group == group && family.serves == ServedFamily::blas) return family.family;
    return lp64_blas;
}

// The LAPACK version of the group's provider ("LAPACK 3.11.0"), or "" when
// its libraries have no ilaver_ or cannot be loaded. The 64-bit libraries'
// ilaver_ takes 64-bit integers.
void lapack_version(ProviderGroup group, char* text, size_t size) {
    text[0] = '\0';
    const bool wide = kGroupModel[static_cast<int>(group)].integer_bits == 64;
    void* ilaver = resolve_quietly(blas_family(group), "ilaver_");
    if (!ilaver) return;
    int64_t major = 0, minor = 0, patch = 0;
    if (wide) {
        reinterpret_cast<void (*)(int64_t*, int64_t*, int64_t*)>(ilaver)(&major, &minor, &patch);
    } else {
        int major32 = 0, minor32 = 0, patch32 = 0;
        reinterpret_cast<void (*)(int*, int*, int*)>(ilaver)(&major32, &minor32, &patch32);
        major = major32, minor = minor32, patch = patch32;
    }
    std::snprintf(text, size, "LAPACK %lld.%lld.%lld", static_cast<long long>(major), static_cast<long long>(minor),
                  static_cast<long long>(patch));
}

// What the provider of a group says of itself, as its row of the provider
// model reads (OpenBLAS its configuration, which names its version and
// LAPACK's; BLIS its version, then the LAPACK over it), or else LAPACK's
// version alone.
void describe_provider(ProviderGroup group, char* text, size_t size) {
    const VersionSource source = version_source(group);
    if (source.form == VersionForm::description) {
        std::snprintf(text, size, "%s", source.text());
        return;
    }
    char lapack[64];
    lapack_version(group, lapack, sizeof lapack);
    if (source.form == VersionForm::version) {
        std::snprintf(text, size, "%s %s%s%s", source.label, source.text(), lapack[0] ? ", " : "", lapack);
    } else {
        std::snprintf(text, size, "%s", lapack[0] ? lapack : "no version given");
    }
}

// The FFT provider's version, as its row reads: "FFT by FFTW3 (fftw-3.3.10)".
void describe_fft(char* text, size_t size) {
    const VersionSource source =
        open_provider(ProviderGroup::fftw) ? version_source(ProviderGroup::fftw) : VersionSource{};
    if (source.form == VersionForm::string)
        std::snprintf(text, size, "FFT by %s (%s)", source.label, source.string);
    else
        std::snprintf(text, size, "FFT: %s could not be loaded", provider_model(kFftProvider)->label);
}

// "(32-bit integers) by the openblas provider (...)", or "(32-bit integers):
// no provider could be loaded" (the failure has been reported). `load`
// chooses and opens the group's provider when none is yet.
void describe_group(ProviderGroup group, bool load, char* text, size_t size) {
    const int width = kGroupModel[static_cast<int>(group)].integer_bits;
    const bool open = (load || chosen_provider(group)) && open_provider(group);
    const char* provider = chosen_provider(group);
    if (!open || !provider) {
        std::snprintf(text, size, "(%d-bit integers): no provider could be loaded", width);
        return;
    }
    char description[384];
    describe_provider(group, description, sizeof description);
    std::snprintf(text, size, "(%d-bit integers) by the %s provider (%s)", width, provider, description);
}

// The text, formed anew at each call: the group of the interface layer in
// force, its provider loaded for it; the other group too once a routine of
// it (a _64 name under a 32-bit layer) has chosen its provider; FFTW3;
// vector math.
void version_text(char* text, size_t size) {
    ProviderGroup group = group_of_interface_layer();
    ProviderGroup other = group == ProviderGroup::ilp64 ? ProviderGroup::lp64 : ProviderGroup::ilp64;
    char in_force[512], also[512] = "";
    describe_group(group, true, in_force, sizeof in_force);
    if (chosen_provider(other)) {
        std::strcpy(also, ", ");
        describe_group(other, false, also + 2, sizeof also - 2);
    }
    char fft[160], vector_math[160];
    describe_fft(fft, sizeof fft);
    describe_vector_math(vector_math, sizeof vector_math);
    std::snprintf(text, size, "Wox open back end for libwox_rt.so.2: BLAS, CBLAS, LAPACK and LAPACKE %s%s; %s; %s",
                  in_force, also, fft, vector_math);
}

// The texts of the version record, formed once and kept while the back
// end is loaded: the processor's name, and the providers of each group
// once one could be loaded.
constexpr size_t kRecordTextSize = 640;
ForkSafeMutex record_lock;
char processor_text[64];
std::atomic<const char*> processor_name{nullptr};
char build_texts[2][kRecordTextSize];
std::atomic<const char*> build_names[2];

// Copies `text` into `storage` and publishes it, once.
const char* keep(std::atomic<const char*>& published, char* storage, size_t size, const char* text) {
    std::lock_guard<ForkSafeMutex> guard(record_lock);
    if (!published.load(std::memory_order_relaxed)) {
        std::snprintf(storage, size, "%s", text);
        published.store(storage, std::memory_order_release);
    }
    return published.load(std::memory_order_relaxed);
}

// The brand string of the processor's cpuid leaves, leading blanks
// dropped; "x86-64 processor" where it gives none.
const char* processor() {
    if (const char* name = processor_name.load(std::memory_order_acquire)) return name;
    unsigned int words[12] = {};
    char brand[sizeof words + 1] = "";
    if (__get_cpuid_max(0x80000000, nullptr) >= 0x80000004) {
        for (unsigned int leaf = 0; leaf < 3; ++leaf)
            __get_cpuid(0x80000002 + leaf, &words[4 * leaf], &words[4 * leaf + 1], &words[4 * leaf + 2],
                        &words[4 * leaf + 3]);
        std::memcpy(brand, words, sizeof words);
    }
    const char* start = brand + std::strspn(brand, " ");
    return keep(processor_name, processor_text, sizeof processor_text, *start ? start : "x86-64 processor");
}

// The back end and the providers of the interface layer's group, which is
// chosen and opened for it; formed anew while none can be loaded.
const char* build_description() {
    const ProviderGroup group = group_of_interface_layer();
    const int index = group == ProviderGroup::ilp64 ? 1 : 0;
    if (const char* text = build_names[index].load(std::memory_order_acquire)) return text;
    char described[kRecordTextSize - 96];
    describe_group(group, true, described, sizeof described);
    if (!chosen_provider(group)) return "Wox open back end: no provider could be loaded";
    char text[kRecordTextSize];
    std::snprintf(text, sizeof text, "Wox open back end: BLAS, CBLAS, LAPACK and LAPACKE %s", described);
    return keep(build_names[index], build_texts[index], sizeof build_texts[index], text);
}

void fill_version(WOX_Version* version) {
    if (!version) return;
    version->major_version = WOX_RELEASE_MAJOR;
    version->minor_version = WOX_RELEASE_MINOR;
    version->update_version = WOX_RELEASE_UPDATE;
    version->product_status = "open back end";
    version->build = build_description();
    version->processor = processor();
    version->platform = "Linux x86-64";
}

}  // namespace

}  // namespace wox_backend

WOX_EXPORT void WOX_GET_VERSION(WOX_Version* version) { wox_backend::fill_version(version); }

// C form: at most length - 1 characters and a terminating zero; nothing
// for a length below 1.
WOX_EXPORT void WOX_Get_Version_String(char* buffer, int length) {
    if (!buffer || length < 1) return;
    char text[1536];
    wox_backend::version_text(text, sizeof text);
    std::snprintf(buffer, static_cast<size_t>(length), "%s", text);
}

// Fortran form: the CHARACTER buffer of the given length, padded with
// blanks, without a terminating zero.
WOX_EXPORT void WOX_GET_VERSION_STRING(char* buffer, int length) {
    if (!buffer || length < 1) return;
    char text[1536];
    wox_backend::version_text(text, sizeof text);
    size_t size = std::strlen(text), wanted = static_cast<size_t>(length);
    std::memcpy(buffer, text, size < wanted ? size : wanted);
    if (size < wanted) std::memset(buffer + size, ' ', wanted - size);
}
