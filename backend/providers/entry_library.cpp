// Finding the entry library's services in the loaded entry library, at
// each use: the program may close the entry library and open it again, at
// another address. dlopen with RTLD_NOLOAD finds it by its soname, also
// where the program opened it privately, and its lock is one the C library
// frees in a forked child, unlike the one dl_iterate_phdr takes.
#include "entry_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace wox_backend::entry {

namespace {

constexpr const char* kEntrySoname = "libwox_rt.so.2";

// The loaded entry library, held while one of its services runs; none
// where no entry library is loaded (the back end's libraries were opened
// by something else).
class EntryLibrary {
   public:
    EntryLibrary() : handle_(dlopen(kEntrySoname, RTLD_LAZY | RTLD_NOLOAD)) {
        if (!handle_) dlerror();  // the program's next dlerror() is not about this
    }
    ~EntryLibrary() {
        if (handle_) dlclose(handle_);
    }
    EntryLibrary(const EntryLibrary&) = delete;
    EntryLibrary& operator=(const EntryLibrary&) = delete;

    template <class Function>
    Function service(const char* name) const {
        return handle_ ? reinterpret_cast<Function>(dlsym(handle_, name)) : nullptr;
    }

   private:
    void* handle_;
};

}  // namespace

void print(int number, const char* argument) {
    EntryLibrary library;
    if (auto function = library.service<void (*)(int, int, int, ...)>("wox_serv_print")) {
        function(0, number, 1, argument);
    } else {
        std::printf("message %d: %s\n", number, argument);
    }
}

int exit_service(int code) {
    EntryLibrary library;
    if (auto function = library.service<int (*)(int)>("wox_serv_iface_exit")) return function(code);
    std::exit(code);
}

int interface_layer() {
    EntryLibrary library;
    auto function = library.service<int (*)(void)>("wox_determine_interface_layer");
    return function ? function() : 0;
}

int environment_mode() {
    EntryLibrary library;
    auto function = library.service<int (*)(void)>("wox_serv_get_envmode_variable");
    return function ? function() : 0;
}

void set_environment_mode(int mode) {
    EntryLibrary library;
    if (auto function = library.service<void (*)(int)>("wox_serv_set_envmode_variable")) function(mode);
}

}  // namespace wox_backend::entry
