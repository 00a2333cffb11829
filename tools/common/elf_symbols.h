// Reader of ELF files: a file with its section headers, and the names of the
// functions a shared library defines. Used by the open back end's generator
// (which names the providers serve), the vector-math header's (which
// routines the back end serves) and the test of the back end's library
// files; no test framework here.
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace wox_test {

// A 64-bit ELF file read whole, with its section headers.
struct ElfFile {
    std::string path, image;
    std::vector<Elf64_Shdr> sections;

    // A piece of the file, or null when it runs past the end.
    const char* at(uint64_t offset, uint64_t size) const {
        if (offset > image.size() || size > image.size() - offset) return nullptr;
        return image.data() + offset;
    }

    // False, with the reason in `error`, when the file cannot be read, is no
    // 64-bit ELF file or its section headers run past its end.
    bool read(const std::string& file, std::string& error) {
        path = file;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = "cannot open " + path;
            return false;
        }
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (image.size() < sizeof(Elf64_Ehdr) || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0 ||
            image[EI_CLASS] != ELFCLASS64) {
            error = path + ": not a 64-bit ELF file";
            return false;
        }
        Elf64_Ehdr header;
        std::memcpy(&header, image.data(), sizeof header);
        sections.resize(header.e_shnum);
        for (size_t i = 0; i < sections.size(); ++i) {
            const char* place = at(header.e_shoff + i * sizeof(Elf64_Shdr), sizeof(Elf64_Shdr));
            if (!place) {
                error = path + ": truncated";
                return false;
            }
            std::memcpy(&sections[i], place, sizeof(Elf64_Shdr));
        }
        return true;
    }
};

// The functions `path` defines (its .dynsym), into `names`. False, with the
// reason in `error`, when the file cannot be read or is no 64-bit ELF file.
inline bool read_defined_functions(const std::string& path, std::set<std::string>& names, std::string& error) {
    ElfFile file;
    if (!file.read(path, error)) return false;
    auto truncated = [&] {
        error = path + ": truncated";
        return false;
    };
    for (const Elf64_Shdr& section : file.sections) {
        if (section.sh_type != SHT_DYNSYM) continue;
        if (section.sh_link >= file.sections.size()) return truncated();
        const Elf64_Shdr& strings = file.sections[section.sh_link];
        const char* strtab = file.at(strings.sh_offset, strings.sh_size);
        if (!strtab) return truncated();
        size_t count = section.sh_size / sizeof(Elf64_Sym);
        for (size_t s = 1; s < count; ++s) {
            Elf64_Sym sym;
            const char* place = file.at(section.sh_offset + s * sizeof sym, sizeof sym);
            if (!place) return truncated();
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
