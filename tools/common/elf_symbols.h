// Reader of a shared library's dynamic symbol table: the names of the
// functions it defines. Used by the open back end's generator (which names
// the providers serve) and the vector-math header's (which routines the
// back end serves); no test framework here.
#pragma once

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace wox_test {

// The functions `path` defines (its .dynsym), into `names`. False, with the
// reason in `error`, when the file cannot be read or is no 64-bit ELF file.
inline bool read_defined_functions(const std::string& path, std::set<std::string>& names, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.size() < sizeof(Elf64_Ehdr) || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0 ||
        image[EI_CLASS] != ELFCLASS64) {
        error = path + ": not a 64-bit ELF file";
        return false;
    }
    // A piece of the file, or null (with the error set) when it runs past the end.
    auto at = [&](size_t offset, size_t size) -> const char* {
        if (offset > image.size() || size > image.size() - offset) {
            error = path + ": truncated";
            return nullptr;
        }
        return image.data() + offset;
    };
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section, strings;
        const char* place = at(header.e_shoff + i * sizeof section, sizeof section);
        if (!place) return false;
        std::memcpy(&section, place, sizeof section);
        if (section.sh_type != SHT_DYNSYM) continue;
        if (!(place = at(header.e_shoff + section.sh_link * sizeof strings, sizeof strings))) return false;
        std::memcpy(&strings, place, sizeof strings);
        const char* strtab = at(strings.sh_offset, strings.sh_size);
        if (!strtab) return false;
        size_t count = section.sh_size / sizeof(Elf64_Sym);
        for (size_t s = 1; s < count; ++s) {
            Elf64_Sym sym;
            if (!(place = at(section.sh_offset + s * sizeof sym, sizeof sym))) return false;
            std::memcpy(&sym, place, sizeof sym);
            if (sym.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(sym.st_info) != STT_FUNC) continue;
            if (sym.st_name >= strings.sh_size || !std::memchr(strtab + sym.st_name, 0, strings.sh_size - sym.st_name)) {
                error = path + ": bad symbol name";
                return false;
            }
            names.insert(strtab + sym.st_name);
        }
    }
    return true;
}

}  // namespace wox_test
