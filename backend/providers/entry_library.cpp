// Finding the entry library's services in the loaded entry library.
#include "entry_library.h"

#include <link.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "elf_object.h"

namespace wox_backend::entry {

namespace {

constexpr const char* kEntrySoname = "libwox_rt.so.2";

ElfObject find_entry_library() {
    ElfObject found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            ElfObject object = ElfObject::from(*info);
            if (std::strcmp(object.soname(), kEntrySoname) != 0) return 0;
            *static_cast<ElfObject*>(data) = object;
            return 1;
        },
        &found);
    return found;
}

// A service of the entry library, looked up at its first use; null when
// no entry library is loaded (the back end's libraries were opened by
// something else). The cache is a plain atomic, not a guarded static (the
// core links no C++ runtime library): threads that look up at once store
// the same address.
template <class Function>
Function service(std::atomic<uintptr_t>& cache, const char* name) {
    constexpr uintptr_t kAbsent = 1;
    uintptr_t address = cache.load(std::memory_order_acquire);
    if (address == 0) {
        const ElfObject library = find_entry_library();
        void* found = library.found() ? library.own_definition(name) : nullptr;
        address = found ? reinterpret_cast<uintptr_t>(found) : kAbsent;
        cache.store(address, std::memory_order_release);
    }
    return address == kAbsent ? nullptr : reinterpret_cast<Function>(address);
}

}  // namespace

void print(int number, const char* argument) {
    using Print = void (*)(int, int, int, ...);
    static std::atomic<uintptr_t> cache{0};
    const Print function = service<Print>(cache, "wox_serv_print");
    if (function) {
        function(0, number, 1, argument);
    } else {
        std::printf("message %d: %s\n", number, argument);
    }
}

int exit_service(int code) {
    using Exit = int (*)(int);
    static std::atomic<uintptr_t> cache{0};
    const Exit function = service<Exit>(cache, "wox_serv_iface_exit");
    if (function) return function(code);
    std::exit(code);
}

int interface_layer() {
    using Layer = int (*)(void);
    static std::atomic<uintptr_t> cache{0};
    const Layer function = service<Layer>(cache, "wox_determine_interface_layer");
    return function ? function() : 0;
}

}  // namespace wox_backend::entry
