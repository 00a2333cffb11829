// Finding the entry library's services in the loaded entry library.
#include "entry_library.h"

#include <link.h>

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

// A service of the entry library; null when no entry library is loaded
// (the back end's libraries were opened by something else).
template <class Function>
Function service(const char* name) {
    static const ElfObject library = find_entry_library();
    return library.found() ? reinterpret_cast<Function>(library.own_definition(name)) : nullptr;
}

}  // namespace

void print(int number, const char* argument) {
    using Print = void (*)(int, int, int, ...);
    static const Print function = service<Print>("wox_serv_print");
    if (function) {
        function(0, number, 1, argument);
    } else {
        std::printf("message %d: %s\n", number, argument);
    }
}

int exit_service(int code) {
    using Exit = int (*)(int);
    static const Exit function = service<Exit>("wox_serv_iface_exit");
    if (function) return function(code);
    std::exit(code);
}

int interface_layer() {
    using Layer = int (*)(void);
    static const Layer function = service<Layer>("wox_determine_interface_layer");
    return function ? function() : 0;
}

}  // namespace wox_backend::entry
