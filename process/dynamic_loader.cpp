#include "dynamic_loader.h"

#include <cstdio>

#include "fork_steps.h"
#include "loader_marks.h"

namespace wox_process::dynamic_loader {

namespace {

// Each call into the loader, marked.
template <class Call>
auto inside(Call call) {
    InsideDynamicLoader mark;
    return call();
}

// A call that changes or locks the loader's list: not made at all in a
// child that may not use the loader (refused is then returned).
template <class Call, class Refused>
auto unless_loader_unusable(Call call, Refused refused) {
    if (loader_unusable()) return refused;
    return inside(call);
}

// Takes the loader's error text, if any, so that none is left behind.
void take_error(Error* error) {
    const char* text = dlerror();
    if (error) std::snprintf(error->text, sizeof error->text, "%s", text ? text : "");
}

}  // namespace

void* open(const char* file, int flags, Error* error) {
    if (loader_unusable()) {
        if (error) std::snprintf(error->text, sizeof error->text, "%s", kLoaderUnusable);
        return nullptr;
    }
    void* handle = unless_loader_unusable([&] { return dlopen(file, flags); }, static_cast<void*>(nullptr));
    if (!handle) take_error(error);
    return handle;
}

bool close(void* handle) {
    const bool closed = unless_loader_unusable([&] { return dlclose(handle) == 0; }, false);
    if (!closed) take_error(nullptr);
    return closed;
}

void* symbol(void* handle, const char* name) {
    void* address = inside([&] { return dlsym(handle, name); });
    if (!address) take_error(nullptr);
    return address;
}

void* versioned_symbol(void* handle, const char* name, const char* version) {
    void* address = inside([&] { return dlvsym(handle, name, version); });
    if (!address) take_error(nullptr);
    return address;
}

const link_map* link_map_of(void* handle) {
    link_map* map = nullptr;
    const bool found = inside([&] { return dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0; });
    if (!found) take_error(nullptr);
    return found ? map : nullptr;
}

int walk(int (*visit)(dl_phdr_info*, size_t, void*), void* data) {
    return unless_loader_unusable([&] { return dl_iterate_phdr(visit, data); }, 0);
}

}  // namespace wox_process::dynamic_loader
