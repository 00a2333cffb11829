// The loaded objects as the dynamic loader keeps them, read without taking
// its locks where the C library allows: a fork leaves a lock held by a
// thread the child does not have, and the child's every later walk would
// wait for it for ever.
#pragma once

#include <link.h>

#include <cstdint>

namespace wox_process {

// A loaded object: its file name as the loader records it ("" for the
// program), its load address and program headers.
struct LoadedObject {
    bool found = false;
    const char* name = "";
    uintptr_t base = 0;
    const ElfW(Phdr)* headers = nullptr;
    int header_count = 0;
};

// The object one of whose loaded segments holds `address`. Through the C
// library's lock-free search (_dl_find_object, glibc 2.35, looked up at
// load time); where that is missing, through a walk of the loaded objects.
LoadedObject object_holding(const void* address);

// Whether the dynamic loader's record says that objects are being added or
// removed. The record is found where debuggers find it, through the program
// headers the kernel passed, never through a walk of the loaded objects.
bool dynamic_loader_changing_objects();

}  // namespace wox_process
