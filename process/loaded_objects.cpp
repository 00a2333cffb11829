#include "loaded_objects.h"

#include <sys/auxv.h>

#include <cstring>

#include "dynamic_loader.h"

namespace wox_process {

namespace {

// The C library's lock-free search, looked up once at load time so that an
// older C library without it can still load this library.
using FindObject = int (*)(void* address, dl_find_object* result);
FindObject find_object = nullptr;

__attribute__((constructor(101))) void look_up_find_object() {
    void* symbol = dynamic_loader::versioned_symbol(RTLD_DEFAULT, "_dl_find_object", "GLIBC_2.35");
    if (!symbol) return;
    static_assert(sizeof find_object == sizeof symbol);
    std::memcpy(&find_object, &symbol, sizeof find_object);
}

bool load_segments_hold(const LoadedObject& object, uintptr_t address) {
    for (int index = 0; index < object.header_count; ++index) {
        const ElfW(Phdr)& segment = object.headers[index];
        if (segment.p_type == PT_LOAD && address - (object.base + segment.p_vaddr) < segment.p_memsz) return true;
    }
    return false;
}

struct Query {
    uintptr_t address;
    LoadedObject result;
};

int match(dl_phdr_info* info, size_t, void* data) {
    auto* query = static_cast<Query*>(data);
    const LoadedObject object{true, info->dlpi_name ? info->dlpi_name : "", info->dlpi_addr, info->dlpi_phdr,
                              info->dlpi_phnum};
    if (!load_segments_hold(object, query->address)) return 0;
    query->result = object;
    return 1;
}

LoadedObject walk_for(uintptr_t address) {
    Query query{address, {}};
    dynamic_loader::walk(match, &query);
    return query.result;
}

// The program headers of an object whose mapping begins with its ELF
// header, as the loader maps every object whose first segment starts the
// file; null where it does not, or where the headers found do not describe
// the object the loader recorded (its dynamic section elsewhere).
const ElfW(Phdr)* headers_at_start(const dl_find_object& found, int& count) {
    const auto start = reinterpret_cast<uintptr_t>(found.dlfo_map_start);
    const auto end = reinterpret_cast<uintptr_t>(found.dlfo_map_end);
    const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(start);
    if (end - start < sizeof *header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_phentsize != sizeof(ElfW(Phdr)) || header->e_phoff > end - start ||
        header->e_phnum > (end - start - header->e_phoff) / sizeof(ElfW(Phdr)))
        return nullptr;
    const auto* headers = reinterpret_cast<const ElfW(Phdr)*>(start + header->e_phoff);
    const link_map* map = found.dlfo_link_map;
    for (int index = 0; index < header->e_phnum; ++index)
        if (headers[index].p_type == PT_DYNAMIC &&
            map->l_addr + headers[index].p_vaddr != reinterpret_cast<uintptr_t>(map->l_ld))
            return nullptr;
    count = header->e_phnum;
    return headers;
}

}  // namespace

LoadedObject object_holding(const void* address) {
    const auto wanted = reinterpret_cast<uintptr_t>(address);
    dl_find_object found;
    if (!find_object) return walk_for(wanted);
    if (find_object(const_cast<void*>(address), &found) != 0) return {};
    LoadedObject object;
    object.headers = headers_at_start(found, object.header_count);
    if (!object.headers) return walk_for(wanted);
    object.found = true;
    object.name = found.dlfo_link_map->l_name ? found.dlfo_link_map->l_name : "";
    object.base = found.dlfo_link_map->l_addr;
    // The search answers for the whole mapping, gaps between segments too.
    return load_segments_hold(object, wanted) ? object : LoadedObject{};
}

// The record lies in the program's DT_DEBUG entry: a program that refers
// to _r_debug itself holds a copy of it that the loader never updates.
bool dynamic_loader_changing_objects() {
    const r_debug* record = &_r_debug;
    const auto* headers = reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR));
    const size_t count = getauxval(AT_PHNUM);
    const ElfW(Phdr)* dynamic = nullptr;
    uintptr_t bias = 0;
    bool bias_known = false;
    for (size_t index = 0; headers && index < count; ++index) {
        if (headers[index].p_type == PT_PHDR) {
            bias = reinterpret_cast<uintptr_t>(headers) - headers[index].p_vaddr;
            bias_known = true;
        }
        if (headers[index].p_type == PT_DYNAMIC) dynamic = &headers[index];
    }
    if (dynamic && bias_known) {
        for (auto* entry = reinterpret_cast<const ElfW(Dyn)*>(bias + dynamic->p_vaddr); entry->d_tag != DT_NULL;
             ++entry)
            if (entry->d_tag == DT_DEBUG && entry->d_un.d_ptr != 0)
                record = reinterpret_cast<const r_debug*>(entry->d_un.d_ptr);
    }
    return record->r_state != r_debug::RT_CONSISTENT;
}

}  // namespace wox_process
