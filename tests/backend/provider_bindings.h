// What the tests of the open back end check in the process itself: which
// provider libraries it has loaded (the files of backend/providers.tbl, as
// the generated providers.tsv lists them) and where their symbol bindings
// lead.
#pragma once

#include <link.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "elf_object.h"
#include "provider_table.h"

namespace wox_test {

inline std::string real_path(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : "";
}

// A loaded object with the groups of backend/providers.tbl its file
// belongs to ("lp64", "ilp64", "fftw", "fftwf"; none for other objects).
struct LoadedObject {
    wox_backend::ElfObject object;
    std::string path;
    std::set<std::string> groups;
    bool product = false;  // one of this product's libraries (libwox_*)
};

inline std::vector<LoadedObject> loaded_objects() {
    std::vector<LoadedObject> objects;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* list = static_cast<std::vector<LoadedObject>*>(data);
            LoadedObject loaded{wox_backend::ElfObject::from(*info), info->dlpi_name ? info->dlpi_name : "", {}};
            loaded.product = std::strncmp(loaded.object.soname(), "libwox_", 7) == 0;
            list->push_back(loaded);
            return 0;
        },
        &objects);
    std::vector<ProviderFile> files = provider_files();
    for (LoadedObject& loaded : objects) {
        if (loaded.path.empty()) continue;
        std::string path = real_path(loaded.path);
        for (const ProviderFile& file : files)
            if (!path.empty() && real_path(file.path) == path) loaded.groups.insert(file.group);
    }
    return objects;
}

// Whether two loaded objects share a group.
inline bool same_group(const LoadedObject& one, const LoadedObject& other) {
    for (const std::string& group : one.groups)
        if (other.groups.count(group)) return true;
    return false;
}

// Every binding of a loaded provider library that leads into one of this
// product's libraries, or from a 64-bit integer library into a 32-bit one,
// and every PLT slot of one not bound yet to a routine a provider library
// of its group defines (its first call would be resolved through the
// global scope, into the entry library): "library: symbol -> where".
inline std::vector<std::string> stray_bindings() {
    std::vector<LoadedObject> objects = loaded_objects();
    std::vector<std::string> stray;
    for (const LoadedObject& loaded : objects) {
        if (loaded.groups.empty()) continue;
        loaded.object.for_each_binding([&](const wox_backend::ElfObject::Binding& binding) {
            const char* symbol = loaded.object.symbol_name(binding);
            if (binding.plt_slot && !loaded.object.loader_decides(binding) &&
                loaded.object.contains(binding.target()) && loaded.object.own_definition(symbol) != binding.target()) {
                for (const LoadedObject& other : objects)
                    if (same_group(loaded, other) && other.object.own_definition(symbol)) {
                        stray.push_back(loaded.path + ": " + symbol + " -> not bound yet");
                        break;
                    }
                return;
            }
            for (const LoadedObject& other : objects) {
                if (!other.object.contains(binding.target())) continue;
                bool narrow = other.groups.count("lp64") != 0;
                if (other.product || (loaded.groups.count("ilp64") && narrow))
                    stray.push_back(loaded.path + ": " + symbol + " -> " + other.path);
                break;
            }
        });
    }
    return stray;
}

// The provider libraries loaded, by group: "group: path" each.
inline std::set<std::string> loaded_provider_files() {
    std::set<std::string> files;
    for (const LoadedObject& loaded : loaded_objects())
        for (const std::string& group : loaded.groups) files.insert(group + ": " + real_path(loaded.path));
    return files;
}

}  // namespace wox_test
