// A loaded object as the dynamic loader mapped it: its segments, its own
// symbol definitions, the libraries it needs and the symbol bindings in its
// relocation tables. Read from the loader's program headers, without
// opening the file again.
#pragma once

#include <elf.h>
#include <link.h>

#include <cstddef>
#include <cstdint>

namespace wox_backend {

// A symbol name hashed once, for lookups in many objects.
struct SymbolName {
    explicit SymbolName(const char* name);
    const char* text;
    uint32_t gnu_hash;
};

class ElfObject {
   public:
    // The object whose segments hold `address`; a default object (found()
    // false) when no loaded object does.
    static ElfObject holding(const void* address);
    // The object a dlopen handle stands for.
    static ElfObject of_handle(void* handle);
    static ElfObject from(const dl_phdr_info& info);

    bool found() const { return phdr_ != nullptr; }
    uintptr_t base() const { return base_; }
    const char* name() const { return name_; }
    // The soname, "" when the object has none.
    const char* soname() const;
    bool contains(const void* address) const;
    // Where its dynamic section lies: with base(), what tells two objects
    // loaded at one moment apart (a link_map's l_ld).
    const void* dynamic_section() const { return dynamic_; }
    // The span of its segments: [extent_begin(), extent_end()).
    uintptr_t extent_begin() const { return extent_begin_; }
    uintptr_t extent_end() const { return extent_end_; }

    // The address of the object's own definition of a function or data
    // object named `symbol` (not one it takes from elsewhere); null when it
    // has none, or only an indirect function.
    void* own_definition(const SymbolName& symbol) const;
    void* own_definition(const char* symbol) const { return own_definition(SymbolName(symbol)); }

    // Whether the object exports a function named `symbol`, plain or
    // indirect, in its default version.
    bool exports_function(const SymbolName& symbol) const;
    // Whether visit(name) is true for some function the object exports
    // (plain or indirect, in its default version); stops at the first.
    bool any_exported_function(bool (*visit)(const char* name, const void* context), const void* context) const;

    // Calls visit(name) for each library the object needs (DT_NEEDED), in
    // its order.
    template <class Visit>
    void for_each_needed(Visit visit) const {
        for (const ElfW(Dyn)* d = dynamic_; d && strtab_ && d->d_tag != DT_NULL; ++d)
            if (d->d_tag == DT_NEEDED) visit(strtab_ + d->d_un.d_val);
    }

    // One symbol binding: the word the loader wrote (address + addend).
    struct Binding {
        void** slot;
        int64_t addend;
        uint32_t symbol;  // its index in the object's symbol table
        // A PLT slot, which may still hold the address of the object's own
        // lazy-binding stub.
        bool plt_slot;
        void* target() const { return static_cast<char*>(*slot) - addend; }
    };
    // Calls visit(binding) for every relocation that binds a named symbol
    // (GLOB_DAT, JUMP_SLOT and 64-bit words).
    template <class Visit>
    void for_each_binding(Visit visit) const {
        const Elf64_Rela* lists[2] = {rela_, jmprel_};
        size_t counts[2] = {rela_count_, jmprel_count_};
        if (!symtab_ || !strtab_) return;
        for (int list = 0; list < 2; ++list) {
            for (size_t i = 0; i < counts[list]; ++i) {
                const Elf64_Rela& r = lists[list][i];
                unsigned type = ELF64_R_TYPE(r.r_info);
                uint32_t symbol = ELF64_R_SYM(r.r_info);
                if (symbol == 0) continue;
                if (type != R_X86_64_GLOB_DAT && type != R_X86_64_JUMP_SLOT && type != R_X86_64_64) continue;
                int64_t addend = type == R_X86_64_64 ? r.r_addend : 0;
                visit(Binding{reinterpret_cast<void**>(base_ + r.r_offset), addend, symbol, type == R_X86_64_JUMP_SLOT});
            }
        }
    }
    const char* symbol_name(const Binding& binding) const { return strtab_ + symtab_[binding.symbol].st_name; }
    // Whether the dynamic loader's choice stands: a reference that names a
    // symbol version, or one the object binds to its own definition.
    bool loader_decides(const Binding& binding) const;

    // Writes a binding, making the object's read-only relocated data
    // writable while it does (read-only again by end_writes()). Both return
    // false, with errno set, when the protection cannot be changed; nothing
    // is written then.
    bool write(const Binding& binding, void* target);
    bool end_writes();

   private:
    uintptr_t base_ = 0;
    const char* name_ = "";
    const ElfW(Phdr)* phdr_ = nullptr;
    int phnum_ = 0;
    uintptr_t extent_begin_ = 0, extent_end_ = 0;
    const ElfW(Dyn)* dynamic_ = nullptr;
    const Elf64_Sym* symtab_ = nullptr;
    const char* strtab_ = nullptr;
    const uint32_t* gnu_hash_ = nullptr;
    const uint32_t* sysv_hash_ = nullptr;
    const uint16_t* versym_ = nullptr;
    uint64_t soname_ = 0;
    bool has_soname_ = false;
    const Elf64_Rela* rela_ = nullptr;
    size_t rela_count_ = 0;
    const Elf64_Rela* jmprel_ = nullptr;
    size_t jmprel_count_ = 0;
    uintptr_t relro_begin_ = 0, relro_end_ = 0;
    bool relro_writable_ = false;

    // The kinds of symbol a lookup accepts.
    enum class Wanted { function_or_object, any_function };
    const Elf64_Sym* definition_at(uint32_t index, const char* symbol, Wanted wanted) const;
    const Elf64_Sym* find(const SymbolName& name, Wanted wanted) const;
    bool exported(uint32_t index, Wanted wanted) const;
};

}  // namespace wox_backend
