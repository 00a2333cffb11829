// Reading a loaded object's dynamic section, symbol hash tables and
// relocations.
#include "elf_object.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "dynamic_loader.h"
#include "loaded_objects.h"

namespace wox_backend {

namespace {

// Whether one of the PT_LOAD segments of an object loaded at `base` holds
// `address`.
bool load_segments_hold(uintptr_t base, const ElfW(Phdr)* segments, int count, uintptr_t address) {
    for (int i = 0; i < count; ++i) {
        if (segments[i].p_type != PT_LOAD) continue;
        // Unsigned wrap lets one comparison test both bounds. With a segment at 0x1000 and p_memsz
        // 0x200, address 0x1100 gives offset 0x100, a hit, while 0xfff wraps to near UINTPTR_MAX
        // and misses.
        if (address - (base + segments[i].p_vaddr) < segments[i].p_memsz) return true;
    }
    return false;
}

// The hash that DT_GNU_HASH tables use. SymbolName computes it once per name, so a lookup across
// many objects does not repeat it; uint32_t arithmetic wraps as the format expects.
uint32_t gnu_hash_of(const char* name) {
    uint32_t h = 5381;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c) h = h * 33 + *c;
    return h;
}

// The hash that DT_HASH tables use, needed only for objects without a GNU table. Each step folds
// the top four bits down and clears them.
uint32_t sysv_hash_of(const char* name) {
    uint32_t h = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c) {
        h = (h << 4) + *c;
        uint32_t g = h & 0xf0000000u;
        if (g) h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

}  // namespace

// Packs what wox_process::object_holding reports into a dl_phdr_info, so that from() alone parses
// every object. An address that no object holds gives a default object whose found() is false.
ElfObject ElfObject::holding(const void* address) {
    const wox_process::LoadedObject found = wox_process::object_holding(address);
    if (!found.found) return {};
    dl_phdr_info info{};
    info.dlpi_addr = found.base;
    info.dlpi_name = found.name;
    info.dlpi_phdr = found.headers;
    info.dlpi_phnum = static_cast<ElfW(Half)>(found.header_count);
    return from(info);
}

ElfObject ElfObject::of_handle(void* handle) {
    // A null handle, or one the loader gives no map for, yields a default object.
    const link_map* map = handle ? wox_process::dynamic_loader::link_map_of(handle) : nullptr;
    if (!map) return {};
    // The dynamic section lies in one of the object's own segments.
    return holding(map->l_ld);
}

ElfObject ElfObject::from(const dl_phdr_info& info) {
    ElfObject object;
    object.base_ = info.dlpi_addr;
    object.name_ = info.dlpi_name ? info.dlpi_name : "";
    object.phdr_ = info.dlpi_phdr;
    object.phnum_ = info.dlpi_phnum;
    const ElfW(Dyn)* dynamic = nullptr;
    // The page size is used to round the RELRO bounds down to page starts, since mprotect changes
    // whole pages.
    uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // Starts at the maximum so the first PT_LOAD lowers it. With no PT_LOAD it is clamped to
    // extent_end_ below, which gives an empty span.
    object.extent_begin_ = UINTPTR_MAX;
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info.dlpi_phdr[i];
        if (segment.p_type == PT_DYNAMIC) dynamic = reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + segment.p_vaddr);
        if (segment.p_type == PT_LOAD) {
            uintptr_t start = info.dlpi_addr + segment.p_vaddr;
            if (start < object.extent_begin_) object.extent_begin_ = start;
            if (start + segment.p_memsz > object.extent_end_) object.extent_end_ = start + segment.p_memsz;
        }
        if (segment.p_type == PT_GNU_RELRO) {
            uintptr_t start = info.dlpi_addr + segment.p_vaddr;
            // Both ends are rounded down. With 4096-byte pages, a start of 0x3e10 and memsz 0x1f0
            // give the span 0x3000 to 0x4000. If several PT_GNU_RELRO headers appear, the last one
            // counts.
            object.relro_begin_ = start & ~(page - 1);
            object.relro_end_ = (start + segment.p_memsz) & ~(page - 1);
        }
    }
    // The loader relocates the addresses of a writable dynamic section in
    // place; an address still below the load address is an offset.
    auto address = [&](ElfW(Addr) value) { return value < info.dlpi_addr ? value + info.dlpi_addr : value; };
    // DT_RELASZ and DT_PLTRELSZ are byte sizes. They become entry counts after the loop, and a
    // size without its table pointer gives a count of zero.
    uint64_t relasz = 0, pltrelsz = 0;
    // Without PT_DYNAMIC the loop is skipped, and every table stays null, so lookups and binding
    // walks find nothing.
    for (const ElfW(Dyn)* d = dynamic; d && d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
            case DT_SYMTAB: object.symtab_ = reinterpret_cast<const Elf64_Sym*>(address(d->d_un.d_ptr)); break;
            case DT_STRTAB: object.strtab_ = reinterpret_cast<const char*>(address(d->d_un.d_ptr)); break;
            case DT_GNU_HASH: object.gnu_hash_ = reinterpret_cast<const uint32_t*>(address(d->d_un.d_ptr)); break;
            case DT_HASH: object.sysv_hash_ = reinterpret_cast<const uint32_t*>(address(d->d_un.d_ptr)); break;
            case DT_VERSYM: object.versym_ = reinterpret_cast<const uint16_t*>(address(d->d_un.d_ptr)); break;
            // The soname is kept as a string-table offset with a flag, since DT_SONAME may precede
            // DT_STRTAB. soname() resolves it once both are known.
            case DT_SONAME: object.soname_ = d->d_un.d_val, object.has_soname_ = true; break;
            case DT_RELA: object.rela_ = reinterpret_cast<const Elf64_Rela*>(address(d->d_un.d_ptr)); break;
            case DT_RELASZ: relasz = d->d_un.d_val; break;
            case DT_JMPREL: object.jmprel_ = reinterpret_cast<const Elf64_Rela*>(address(d->d_un.d_ptr)); break;
            case DT_PLTRELSZ: pltrelsz = d->d_un.d_val; break;
            default: break;
        }
    }
    if (object.extent_begin_ > object.extent_end_) object.extent_begin_ = object.extent_end_;
    object.dynamic_ = dynamic;
    object.rela_count_ = object.rela_ ? relasz / sizeof(Elf64_Rela) : 0;
    object.jmprel_count_ = object.jmprel_ ? pltrelsz / sizeof(Elf64_Rela) : 0;
    return object;
}

const char* ElfObject::soname() const { return has_soname_ && strtab_ ? strtab_ + soname_ : ""; }

bool ElfObject::contains(const void* address) const {
    return load_segments_hold(base_, phdr_, phnum_, reinterpret_cast<uintptr_t>(address));
}

// Whether the symbol at `index` is one the object exports, of a kind the
// lookup wants: defined here, visible and not a hidden version.
bool ElfObject::exported(uint32_t index, Wanted wanted) const {
    const Elf64_Sym& candidate = symtab_[index];
    // Undefined and local symbols are never exports. A function lookup also accepts indirect
    // functions, while a definition lookup accepts data objects instead.
    if (candidate.st_shndx == SHN_UNDEF || ELF64_ST_BIND(candidate.st_info) == STB_LOCAL) return false;
    const int type = ELF64_ST_TYPE(candidate.st_info);
    const bool kind = wanted == Wanted::any_function ? type == STT_FUNC || type == STT_GNU_IFUNC
                                                     : type == STT_FUNC || type == STT_OBJECT;
    // The versym high bit marks a hidden version, which a default-version lookup must not match.
    // Without DT_VERSYM, every symbol counts as default.
    return kind && !(versym_ && (versym_[index] & 0x8000));
}

// The symbol at `index` when it is `symbol` and exported as wanted.
const Elf64_Sym* ElfObject::definition_at(uint32_t index, const char* symbol, Wanted wanted) const {
    const Elf64_Sym& candidate = symtab_[index];
    if (std::strcmp(strtab_ + candidate.st_name, symbol) != 0 || !exported(index, wanted)) return nullptr;
    return &candidate;
}

SymbolName::SymbolName(const char* name) : text(name), gnu_hash(gnu_hash_of(name)) {}

// Adds the load base to st_value to get the runtime address. Because of function_or_object, an
// indirect function's resolver address is never returned.
void* ElfObject::own_definition(const SymbolName& name) const {
    const Elf64_Sym* found = find(name, Wanted::function_or_object);
    return found ? reinterpret_cast<void*>(base_ + found->st_value) : nullptr;
}

bool ElfObject::exports_function(const SymbolName& name) const { return find(name, Wanted::any_function) != nullptr; }

const Elf64_Sym* ElfObject::find(const SymbolName& name, Wanted wanted) const {
    if (!symtab_ || !strtab_) return nullptr;
    const char* symbol = name.text;
    const Elf64_Sym* found = nullptr;
    if (gnu_hash_) {
        // The GNU table header holds the bucket count, the index of the first hashed symbol, the
        // Bloom word count and the Bloom shift. The Bloom words are 64-bit here.
        const uint32_t buckets = gnu_hash_[0], offset = gnu_hash_[1], bloom_size = gnu_hash_[2],
                       shift = gnu_hash_[3];
        const uint64_t* bloom = reinterpret_cast<const uint64_t*>(gnu_hash_ + 4);
        const uint32_t* bucket = reinterpret_cast<const uint32_t*>(bloom + bloom_size);
        const uint32_t* chain = bucket + buckets;
        const uint32_t h = name.gnu_hash;
        // The Bloom filter checks two bits in one word. If either bit is clear the name is absent,
        // and no chain is walked.
        const uint64_t word = bloom[(h / 64) % bloom_size];
        const uint64_t mask = (uint64_t{1} << (h % 64)) | (uint64_t{1} << ((h >> shift) % 64));
        if ((word & mask) != mask) return nullptr;
        // A bucket value below the offset marks an empty bucket. Each chain entry holds its
        // symbol's hash with the low bit marking the chain's end, so hashes are compared without
        // that bit before any string comparison.
        for (uint32_t index = bucket[h % buckets]; index >= offset && !found; ++index) {
            const uint32_t other = chain[index - offset];
            if ((h | 1) == (other | 1)) found = definition_at(index, symbol, wanted);
            if (other & 1) break;
        }
    } else if (sysv_hash_) {
        // The DT_HASH layout is nbucket, nchain, the buckets, then the chains. Index 0 (STN_UNDEF)
        // ends a chain.
        const uint32_t buckets = sysv_hash_[0];
        const uint32_t* bucket = sysv_hash_ + 2;
        const uint32_t* chain = bucket + buckets;
        for (uint32_t index = bucket[sysv_hash_of(symbol) % buckets]; index != STN_UNDEF && !found;
             index = chain[index])
            found = definition_at(index, symbol, wanted);
    }
    return found;
}

bool ElfObject::any_exported_function(bool (*visit)(const char*, const void*), const void* context) const {
    if (!symtab_ || !strtab_) return false;
    if (gnu_hash_) {
        // Every exported symbol is in a chain: from the first index of a
        // bucket to the entry whose hash ends in 1.
        const uint32_t buckets = gnu_hash_[0], offset = gnu_hash_[1], bloom_size = gnu_hash_[2];
        // This is the same layout that find reads, with each 64-bit Bloom word counted as two
        // 32-bit words.
        const uint32_t* bucket = gnu_hash_ + 4 + 2 * bloom_size;
        const uint32_t* chain = bucket + buckets;
        // Each hashed symbol sits in exactly one bucket's chain, so walking every non-empty bucket
        // sees each one once. The walk stops at the first visit that returns true.
        for (uint32_t b = 0; b < buckets; ++b) {
            if (bucket[b] < offset) continue;
            for (uint32_t index = bucket[b];; ++index) {
                if (exported(index, Wanted::any_function) && visit(strtab_ + symtab_[index].st_name, context))
                    return true;
                if (chain[index - offset] & 1) break;
            }
        }
    } else if (sysv_hash_) {
        // In DT_HASH, nchain equals the symbol count, so every symbol from index 1 up is scanned;
        // index 0 is the null symbol.
        const uint32_t symbols = sysv_hash_[1];
        for (uint32_t index = 1; index < symbols; ++index)
            if (exported(index, Wanted::any_function) && visit(strtab_ + symtab_[index].st_name, context)) return true;
    }
    return false;
}

// A versioned reference (or definition) is left to the loader's version
// matching; a symbol the object defines for itself alone is bound to it.
bool ElfObject::loader_decides(const Binding& binding) const {
    // Version index 0 is local and 1 is global, meaning unversioned. Any higher index names a
    // version, and the loader's version matching then stands.
    if (versym_ && (versym_[binding.symbol] & 0x7fff) > 1) return true;
    const Elf64_Sym& entry = symtab_[binding.symbol];
    // An undefined reference is what the correction may rebind. A defined symbol that is local or
    // not of default visibility stays bound within the object.
    if (entry.st_shndx == SHN_UNDEF) return false;
    return ELF64_ST_BIND(entry.st_info) == STB_LOCAL || ELF64_ST_VISIBILITY(entry.st_other) != STV_DEFAULT;
}

bool ElfObject::write(const Binding& binding, void* target) {
    uintptr_t where = reinterpret_cast<uintptr_t>(binding.slot);
    // RELRO is made writable only on the first write that falls inside it, and stays writable
    // until end_writes(). Slots outside RELRO are written directly.
    if (!relro_writable_ && where >= relro_begin_ && where < relro_end_) {
        if (mprotect(reinterpret_cast<void*>(relro_begin_), relro_end_ - relro_begin_, PROT_READ | PROT_WRITE) != 0)
            return false;
        relro_writable_ = true;
    }
    *binding.slot = static_cast<char*>(target) + binding.addend;
    return true;
}

bool ElfObject::end_writes() {
    // With no RELRO write there is no system call. Otherwise the flag is cleared before mprotect,
    // so a failed restore is not repeated by a later call.
    if (!relro_writable_) return true;
    relro_writable_ = false;
    return mprotect(reinterpret_cast<void*>(relro_begin_), relro_end_ - relro_begin_, PROT_READ) == 0;
}

}  // namespace wox_backend
