// Looking up the routines a benchmark calls: a missing symbol ends the run.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

template <typename F>
F symbol(void* handle, const char* name) {
    void* address = dlsym(handle, name);
    if (!address) {
        std::fprintf(stderr, "missing %s: %s\n", name, dlerror());
        std::exit(1);
    }
    return reinterpret_cast<F>(address);
}
