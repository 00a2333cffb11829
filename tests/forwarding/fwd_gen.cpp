// fwd_gen: writes the forwarding stand-in back end from the entry fixture
// (entries.tsv) and the dynamic symbol tables of the reference libraries.
//
//   fwd_gen --entries <entries.tsv> --out <dir> --ref <index>=<path> ...
//
// Every back-end name of a host entry becomes, in the core, a forwarding
// thunk when a reference library of its integer width defines the routine;
// the back end leaves any other name undefined, so its entry fails as it
// does before a back end that lacks the routine. A name ending in "_64"
// belongs to the 64-bit integer libraries (indices 4-7) under the name
// without the suffix, any other name to the 32-bit ones (0-3); an
// all-upper-case name stands for the Fortran routine (lower case, trailing
// underscore), any other name for itself. The ILP64 interface library
// gets, for every name X whose X_64 is also a back-end name, a thunk X
// forwarding where X_64 does.
//
// Output: forward_core.S, forward_ilp64.S and forwarded.tsv (back-end name,
// library index and symbol, or "-" and "-" when no reference defines it).
#include <elf.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_reader.h"

namespace {

constexpr int kLibraries = 8;

[[noreturn]] void die(const std::string& what) {
    std::cerr << "fwd_gen: " << what << "\n";
    std::exit(1);
}

// Names of the functions a shared library defines (its .dynsym).
std::set<std::string> defined_functions(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot open " + path);
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.size() < sizeof(Elf64_Ehdr) || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0 ||
        image[EI_CLASS] != ELFCLASS64)
        die(path + ": not a 64-bit ELF file");
    auto at = [&](size_t offset, size_t size) {
        if (offset + size > image.size()) die(path + ": truncated");
        return image.data() + offset;
    };
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    std::set<std::string> names;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section;
        std::memcpy(&section, at(header.e_shoff + i * sizeof section, sizeof section), sizeof section);
        if (section.sh_type != SHT_DYNSYM) continue;
        Elf64_Shdr strings;
        std::memcpy(&strings, at(header.e_shoff + section.sh_link * sizeof strings, sizeof strings),
                    sizeof strings);
        const char* strtab = at(strings.sh_offset, strings.sh_size);
        size_t count = section.sh_size / sizeof(Elf64_Sym);
        for (size_t s = 1; s < count; ++s) {
            Elf64_Sym sym;
            std::memcpy(&sym, at(section.sh_offset + s * sizeof sym, sizeof sym), sizeof sym);
            int type = ELF64_ST_TYPE(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_GNU_IFUNC)) continue;
            if (sym.st_name >= strings.sh_size) die(path + ": bad symbol name");
            names.insert(strtab + sym.st_name);
        }
    }
    return names;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct Target {
    int library = -1;
    std::string symbol;
};

class References {
   public:
    std::set<std::string> symbols[kLibraries];

    Target find(const std::string& backend) const {
        bool wide = ends_with(backend, "_64");
        std::string base = wide ? backend.substr(0, backend.size() - 3) : backend;
        bool has_lower = false, has_upper = false;
        for (char c : base) {
            has_lower |= std::islower(static_cast<unsigned char>(c)) != 0;
            has_upper |= std::isupper(static_cast<unsigned char>(c)) != 0;
        }
        std::string symbol = base;
        if (has_upper && !has_lower) {
            for (char& c : symbol) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            symbol += "_";
        }
        int first = wide ? 4 : 0;
        for (int library = first; library < first + 4; ++library)
            if (symbols[library].count(symbol)) return {library, symbol};
        return {};
    }
};

void write_if_changed(const std::string& path, const std::string& text) {
    std::ifstream old(path, std::ios::binary);
    if (old) {
        std::string previous((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
        if (previous == text) return;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out || !(out << text)) die("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    std::string entries_path, out_dir;
    References references;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--entries" && i + 1 < argc) {
            entries_path = argv[++i];
        } else if (arg == "--out" && i + 1 < argc) {
            out_dir = argv[++i];
        } else if (arg == "--ref" && i + 1 < argc) {
            std::string option = argv[++i];
            size_t eq = option.find('=');
            if (eq == std::string::npos) die("bad --ref " + option);
            int index = std::atoi(option.substr(0, eq).c_str());
            if (index < 0 || index >= kLibraries) die("bad library index in " + option);
            std::string path = option.substr(eq + 1);
            if (!path.empty()) references.symbols[index] = defined_functions(path);
        } else {
            die("unknown argument " + arg);
        }
    }
    if (entries_path.empty() || out_dir.empty()) die("need --entries and --out");

    // Back-end names of the host entries (the core's names).
    std::vector<wox_test::FixtureLine> lines;
    std::string error;
    if (!wox_test::read_fixture(entries_path, lines, error)) die(error);
    std::set<std::string> names;
    for (const wox_test::FixtureLine& line : lines)
        if (line.get("resolver") == "host") names.insert(line.get("backend"));

    std::ostringstream core, ilp64, table;
    const char* header =
        "/* Generated by fwd_gen from entries.tsv and the reference libraries. */\n"
        "#include \"forward_macros.h\"\n\n";
    core << header;
    ilp64 << header;
    int counts[kLibraries] = {}, unserved = 0, wide_served = 0;
    for (const std::string& name : names) {
        Target target = references.find(name);
        if (target.library >= 0) {
            core << "        WOX_FORWARD_THUNK " << name << ", " << target.library << ", " << target.symbol
                 << "\n";
            ++counts[target.library];
            table << name << '\t' << target.library << '\t' << target.symbol << '\n';
        } else {
            ++unserved;
            table << name << "\t-\t-\n";
        }
        if (!ends_with(name, "_64") && names.count(name + "_64")) {
            Target wide = references.find(name + "_64");
            if (wide.library >= 0) {
                ilp64 << "        WOX_FORWARD_THUNK " << name << ", " << wide.library << ", " << wide.symbol
                      << "\n";
                ++wide_served;
            }
        }
    }
    const char* trailer = "\n        .section .note.GNU-stack,\"\",@progbits\n";
    core << trailer;
    ilp64 << trailer;
    write_if_changed(out_dir + "/forward_core.S", core.str());
    write_if_changed(out_dir + "/forward_ilp64.S", ilp64.str());
    write_if_changed(out_dir + "/forwarded.tsv", table.str());

    std::cout << "fwd_gen: " << names.size() << " back-end names; forwarded per library";
    for (int count : counts) std::cout << ' ' << count;
    std::cout << "; in no reference " << unserved << "; ILP64 interface " << wide_served << "\n";
    return 0;
}
