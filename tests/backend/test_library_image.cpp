// The files of the open back end's libraries, as the dynamic loader reads
// them at start-up: no library loads the C++ runtime library (libstdc++
// alone costs a start-up a few milliseconds); the forwarding thunks'
// slots and descriptors need no relocation: a library has a few hundred
// dynamic relocations of its own code, however many thunks it has; and
// no library carries a run path, in the build tree as installed (the core
// an interface library needs is the one the entry library loaded; a build
// run path ended in an empty entry, which searched the working directory);
// vector math's kernels are in the core alone.
//
//   wox_backend_image_tests <directory>...   (its libwox_*.so.2 files)
#include <dirent.h>
#include <elf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "elf_symbols.h"

#ifndef SHT_RELR
#define SHT_RELR 19
#endif

namespace {

std::vector<std::string> libraries;

// Relocations of a library's own code and data: pointers in its tables (the provider table's strings), the C runtime's
// start-up words (about 140 in the core).
constexpr size_t kOwnRelocations = 512;

// The relocations a packed (RELR) table stands for: an even word is one
// address; an odd word, a bitmap of the 63 words after the last address,
// one bit each.
size_t packed_relocations(const uint64_t* words, size_t count) {
    size_t relocations = 0;
    for (size_t i = 0; i < count; ++i)
        relocations += (words[i] & 1) ? static_cast<size_t>(std::popcount(words[i])) - 1 : 1;
    return relocations;
}

// What the loader reads from a library file.
struct Image {
    std::vector<std::string> needed;
    std::vector<std::string> run_paths;  // DT_RUNPATH and DT_RPATH
    std::vector<std::string> undefined;  // undefined dynamic symbols
    size_t thunks = 0;                   // weak functions it defines (forwarding thunks)
    size_t relocations = 0;              // dynamic relocations but the PLT's
    size_t code_bytes = 0;               // executable sections
    std::vector<std::string> defined;    // defined dynamic symbols

    // Reads `path`; false with `error` set when it is no 64-bit ELF file.
    bool read(const std::string& path, std::string& error) {
        wox_test::ElfFile file;
        if (!file.read(path, error)) return false;
        const std::vector<Elf64_Shdr>& sections = file.sections;
        for (const Elf64_Shdr& section : sections) {
            if (section.sh_flags & SHF_EXECINSTR) code_bytes += section.sh_size;
            const char* contents = file.at(section.sh_offset, section.sh_size);
            if (!contents || section.sh_link >= sections.size()) continue;
            const Elf64_Shdr& linked = sections[section.sh_link];
            const char* strings = file.at(linked.sh_offset, linked.sh_size);
            auto string_at = [&](uint64_t offset) {
                return strings && offset < linked.sh_size ? std::string(strings + offset) : std::string();
            };
            if (section.sh_type == SHT_DYNAMIC) {
                for (uint64_t i = 0; i < section.sh_size / sizeof(Elf64_Dyn); ++i) {
                    Elf64_Dyn entry;
                    std::memcpy(&entry, contents + i * sizeof entry, sizeof entry);
                    if (entry.d_tag == DT_NEEDED) needed.push_back(string_at(entry.d_un.d_val));
                    if (entry.d_tag == DT_RUNPATH || entry.d_tag == DT_RPATH)
                        run_paths.push_back(string_at(entry.d_un.d_val));
                }
            } else if (section.sh_type == SHT_DYNSYM) {
                for (uint64_t i = 1; i < section.sh_size / sizeof(Elf64_Sym); ++i) {
                    Elf64_Sym symbol;
                    std::memcpy(&symbol, contents + i * sizeof symbol, sizeof symbol);
                    if (symbol.st_shndx == SHN_UNDEF) {
                        undefined.push_back(string_at(symbol.st_name));
                        continue;
                    }
                    defined.push_back(string_at(symbol.st_name));
                    if (ELF64_ST_TYPE(symbol.st_info) == STT_FUNC && ELF64_ST_BIND(symbol.st_info) == STB_WEAK)
                        ++thunks;
                }
            } else if (section.sh_type == SHT_RELA && !(section.sh_flags & SHF_INFO_LINK)) {
                // The PLT's relocations are the one RELA section that names
                // the section it applies to.
                relocations += section.sh_size / sizeof(Elf64_Rela);
            } else if (section.sh_type == SHT_RELR) {
                std::vector<uint64_t> words(section.sh_size / sizeof(uint64_t));
                std::memcpy(words.data(), contents, words.size() * sizeof(uint64_t));
                relocations += packed_relocations(words.data(), words.size());
            }
        }
        return true;
    }
};

std::vector<std::string> cxx_runtime_needs(const Image& image) {
    std::vector<std::string> found;
    for (const std::string& library : image.needed)
        if (library.starts_with("libstdc++")) found.push_back(library);
    for (const std::string& symbol : image.undefined)
        if (symbol.starts_with("_Z") || symbol.starts_with("__cxa_guard") || symbol.starts_with("__gxx_"))
            found.push_back(symbol);
    return found;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// The images of the libraries, read once; an unreadable file fails the test.
const std::vector<std::pair<std::string, Image>>& images() {
    static const std::vector<std::pair<std::string, Image>> read = [] {
        std::vector<std::pair<std::string, Image>> all;
        for (const std::string& path : libraries) {
            Image image;
            std::string error;
            if (!image.read(path, error)) ADD_FAILURE() << error;
            all.emplace_back(path, image);
        }
        return all;
    }();
    return read;
}

TEST(LibraryImage, NoLibraryNeedsTheCxxRuntime) {
    ASSERT_FALSE(images().empty());
    for (const auto& [path, image] : images()) EXPECT_EQ(joined(cxx_runtime_needs(image)), "") << path;
}

TEST(LibraryImage, NoLibraryHasARunPath) {
    ASSERT_FALSE(images().empty());
    for (const auto& [path, image] : images()) EXPECT_EQ(joined(image.run_paths), "") << path;
}

// A sanitizer's instrumentation adds relocations of its own (its records of
// globals and of checks): the count is that of a build without.
bool instrumented(const Image& image) {
    for (const std::string& library : image.needed)
        if (library.starts_with("libasan") || library.starts_with("libtsan") || library.starts_with("libubsan"))
            return true;
    return false;
}

TEST(LibraryImage, ThunksNeedNoRelocation) {
    ASSERT_FALSE(images().empty());
    size_t with_thunks = 0, left = 0;
    for (const auto& [path, image] : images()) {
        if (instrumented(image)) {
            ++left;
            continue;
        }
        with_thunks += image.thunks > 0;
        EXPECT_LE(image.relocations, kOwnRelocations)
            << path << ": " << image.thunks << " thunks, " << image.relocations << " relocations";
    }
    if (left == libraries.size()) GTEST_SKIP() << "an instrumented build";
    EXPECT_GT(with_thunks, 0u) << "no library with forwarding thunks among " << joined(libraries);
}

// Vector math's kernels are in the core once: each interface library
// holds its routines only and takes its entries from the core's engine,
// and is at most 250 KB of code, an ILP64 one with the forwarding thunks
// of its 64-bit names (the bound is for the build that ships: a
// sanitizer's instrumentation makes the code larger).
TEST(LibraryImage, TheVectorKernelsAreInTheCoreAlone) {
    constexpr size_t kInterfaceCode = 250 * 1024;
    constexpr const char* kEngine = "wox_backend_vm_engine";
    size_t interfaces = 0, cores = 0;
    for (const auto& [path, image] : images()) {
        const std::string file = path.substr(path.rfind('/') + 1);
        const auto has = [](const std::vector<std::string>& names, const char* name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        if (file == "libwox_core.so.2") {
            ++cores;
            EXPECT_TRUE(has(image.defined, kEngine)) << path << " lacks the vector engine";
        } else if (file.ends_with("lp64.so.2")) {
            ++interfaces;
            if (!instrumented(image))
                EXPECT_LE(image.code_bytes, kInterfaceCode) << path << ": " << image.thunks << " thunks";
            EXPECT_TRUE(has(image.undefined, kEngine)) << path << " does not take its entries from the core";
            EXPECT_FALSE(has(image.defined, kEngine)) << path;
        }
    }
    EXPECT_GE(interfaces, 4u);
    EXPECT_GE(cores, 1u);
}

// The checks themselves, on made-up lists: what counts as needing the C++
// runtime (the C library's __cxa_ functions do not), and the count of
// packed relocations.
TEST(LibraryImage, ChecksOnMadeUpTables) {
    Image clean;
    clean.needed = {"libc.so.6", "libm.so.6"};
    clean.undefined = {"malloc", "__cxa_finalize", "__cxa_atexit"};
    EXPECT_EQ(joined(cxx_runtime_needs(clean)), "");
    Image cxx = clean;
    cxx.needed.push_back("libstdc++.so.6");
    cxx.undefined.insert(cxx.undefined.end(), {"_Znwm", "__cxa_guard_acquire", "__gxx_personality_v0"});
    EXPECT_EQ(joined(cxx_runtime_needs(cxx)), "libstdc++.so.6 _Znwm __cxa_guard_acquire __gxx_personality_v0");

    // Packed relocations: addresses, and bitmaps of 63 words after them.
    const uint64_t one[] = {0x1000};
    const uint64_t sparse[] = {0x1000, (uint64_t{0b101} << 1) | 1, 0x9000};
    const uint64_t full[] = {0x1000, ~uint64_t{0}, ~uint64_t{0}};
    EXPECT_EQ(packed_relocations(one, 1), 1u);
    EXPECT_EQ(packed_relocations(sparse, 3), 4u);
    EXPECT_EQ(packed_relocations(full, 3), 1u + 63 + 63);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        DIR* directory = opendir(argv[i]);
        if (!directory) continue;  // the test of an empty list fails
        while (const dirent* entry = readdir(directory)) {
            const std::string file = entry->d_name;
            if (file.starts_with("libwox_") && file.ends_with(".so.2") && file != "libwox_rt.so.2")
                libraries.push_back(std::string(argv[i]) + "/" + file);
        }
        closedir(directory);
    }
    return RUN_ALL_TESTS();
}
