/* Opens the reference libraries behind the forwarding stand-in back end and
 * resolves the forwarding thunks' slots.
 *
 * A reference library is opened by path, RTLD_LOCAL | RTLD_DEEPBIND, so its
 * calls of its own routines stay inside it and its names never reach the
 * global scope. Two kinds of binding are then corrected in its relocation
 * table, as global binding would have them:
 *  - a symbol the program itself defines (xerbla_, cblas_xerbla, ilaenv_,
 *    the CBLAS test programs' copy of RowMajorStrg) is bound to the
 *    program's definition, so error exits and tuning hooks reach it;
 *  - a symbol bound into one of this product's libraries (the entry library
 *    answers to a dependency's name such as "libblas.so.3" when a program is
 *    run with it in that role) is bound to the reference library of the same
 *    integer width that defines it, so the reference never loops back
 *    through the entry stubs. */
#define _GNU_SOURCE
#include "reference_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static const char* const reference_paths[WOX_REF_COUNT] = {
    WOX_REF_PATH_BLAS,   WOX_REF_PATH_LAPACK,   WOX_REF_PATH_TMGLIB,   WOX_REF_PATH_LAPACKE,
    WOX_REF_PATH_BLAS64, WOX_REF_PATH_LAPACK64, WOX_REF_PATH_TMGLIB64, WOX_REF_PATH_LAPACKE64,
};

static void* handles[WOX_REF_COUNT];
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

const char* wox_reference_path(int library) {
    return (library >= 0 && library < WOX_REF_COUNT) ? reference_paths[library] : "";
}

/* ------------------------------------------------------------ ELF tables */

typedef struct dynamic_tables {
    const Elf64_Sym* symtab;
    const char* strtab;
    const Elf64_Rela* rela;
    size_t rela_count;
    const Elf64_Rela* jmprel;
    size_t jmprel_count;
} dynamic_tables;

/* Dynamic-section addresses are relocated in place by the loader on this
 * platform; an unrelocated one is an offset from the load address. */
static uintptr_t dynamic_address(const struct link_map* map, Elf64_Addr value) {
    return value < map->l_addr ? value + map->l_addr : value;
}

static dynamic_tables tables_of(const struct link_map* map) {
    dynamic_tables t;
    memset(&t, 0, sizeof t);
    Elf64_Xword relasz = 0, pltrelsz = 0;
    for (const ElfW(Dyn)* d = map->l_ld; d && d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
            case DT_SYMTAB:
                t.symtab = (const Elf64_Sym*)dynamic_address(map, d->d_un.d_ptr);
                break;
            case DT_STRTAB:
                t.strtab = (const char*)dynamic_address(map, d->d_un.d_ptr);
                break;
            case DT_RELA:
                t.rela = (const Elf64_Rela*)dynamic_address(map, d->d_un.d_ptr);
                break;
            case DT_RELASZ:
                relasz = d->d_un.d_val;
                break;
            case DT_JMPREL:
                t.jmprel = (const Elf64_Rela*)dynamic_address(map, d->d_un.d_ptr);
                break;
            case DT_PLTRELSZ:
                pltrelsz = d->d_un.d_val;
                break;
            default:
                break;
        }
    }
    t.rela_count = t.rela ? relasz / sizeof(Elf64_Rela) : 0;
    t.jmprel_count = t.jmprel ? pltrelsz / sizeof(Elf64_Rela) : 0;
    return t;
}

/* Where each loaded object lies, read once per fix-up: the loadable
 * segments of every object, marked as the main program (the first object)
 * or as one of this product's libraries (soname libwox_*). Address lookups
 * then need no symbol search. */
typedef struct object_span {
    uintptr_t begin, end;
    int main_program, product;
} object_span;

enum { kMaxSpans = 1024 };
static object_span spans[kMaxSpans];
static int span_count;

static const char* soname_of(struct dl_phdr_info* info) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)* ph = &info->dlpi_phdr[i];
        if (ph->p_type != PT_DYNAMIC) continue;
        const ElfW(Dyn)* d = (const ElfW(Dyn)*)(info->dlpi_addr + ph->p_vaddr);
        const char* strtab = NULL;
        Elf64_Xword soname = 0;
        int has_soname = 0;
        for (; d->d_tag != DT_NULL; ++d) {
            if (d->d_tag == DT_STRTAB)
                strtab = (const char*)(d->d_un.d_ptr < info->dlpi_addr ? d->d_un.d_ptr + info->dlpi_addr
                                                                       : d->d_un.d_ptr);
            if (d->d_tag == DT_SONAME) soname = d->d_un.d_val, has_soname = 1;
        }
        return (strtab && has_soname) ? strtab + soname : "";
    }
    return "";
}

static int collect_spans(struct dl_phdr_info* info, size_t size, void* data) {
    (void)size;
    int index = (*(int*)data)++;
    int product = strncmp(soname_of(info), "libwox_", 7) == 0;
    for (int i = 0; i < info->dlpi_phnum && span_count < kMaxSpans; ++i) {
        const ElfW(Phdr)* ph = &info->dlpi_phdr[i];
        if (ph->p_type != PT_LOAD) continue;
        uintptr_t begin = info->dlpi_addr + ph->p_vaddr;
        spans[span_count++] = (object_span){begin, begin + ph->p_memsz, index == 0, product};
    }
    return 0;
}

static void read_spans(void) {
    int index = 0;
    span_count = 0;
    dl_iterate_phdr(collect_spans, &index);
}

static const object_span* span_of(const void* address) {
    uintptr_t a = (uintptr_t)address;
    for (int i = 0; i < span_count; ++i)
        if (a >= spans[i].begin && a < spans[i].end) return &spans[i];
    return NULL;
}

static int in_product_library(const void* address) {
    const object_span* span = span_of(address);
    return span && span->product;
}

static int in_main_program(const void* address) {
    const object_span* span = span_of(address);
    return span && span->main_program;
}

/* --------------------------------------------------------- binding fix-up */

typedef struct relro_range {
    uintptr_t begin, end; /* whole pages the loader made read-only */
} relro_range;

static int find_relro(struct dl_phdr_info* info, size_t size, void* data) {
    (void)size;
    struct {
        uintptr_t base;
        relro_range* range;
    }* want = data;
    if (info->dlpi_addr != want->base) return 0;
    uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)* ph = &info->dlpi_phdr[i];
        if (ph->p_type != PT_GNU_RELRO) continue;
        uintptr_t start = info->dlpi_addr + ph->p_vaddr;
        want->range->begin = start & ~(page - 1);
        want->range->end = (start + ph->p_memsz) & ~(page - 1);
        return 1;
    }
    return 1;
}

/* The definition the reference library of this width should see instead of
 * one in this product's libraries: the first reference library opened so
 * far, up to and including `upto`, that defines it itself. */
static void* reference_definition(const char* name, int upto, void* self) {
    int first = upto < WOX_REF_BLAS64 ? WOX_REF_BLAS : WOX_REF_BLAS64;
    for (int j = first; j <= upto; ++j) {
        void* handle = (j == upto) ? self : handles[j];
        if (!handle) continue;
        void* address = dlsym(handle, name);
        if (address && !in_product_library(address)) return address;
    }
    return NULL;
}

typedef int (*relocation_visitor)(void** slot, Elf64_Sxword addend, const char* name, void* data);

static void visit_relocations(const struct link_map* map, relocation_visitor visit, void* data) {
    dynamic_tables t = tables_of(map);
    if (!t.symtab || !t.strtab) return;
    const Elf64_Rela* lists[2] = {t.rela, t.jmprel};
    size_t counts[2] = {t.rela_count, t.jmprel_count};
    for (int l = 0; l < 2; ++l) {
        for (size_t i = 0; i < counts[l]; ++i) {
            const Elf64_Rela* r = &lists[l][i];
            unsigned type = ELF64_R_TYPE(r->r_info);
            unsigned symbol = ELF64_R_SYM(r->r_info);
            if (symbol == 0) continue;
            if (type != R_X86_64_GLOB_DAT && type != R_X86_64_JUMP_SLOT && type != R_X86_64_64) continue;
            Elf64_Sxword addend = type == R_X86_64_64 ? r->r_addend : 0;
            void** slot = (void**)(map->l_addr + r->r_offset);
            visit(slot, addend, t.strtab + t.symtab[symbol].st_name, data);
        }
    }
}

typedef struct fixup {
    int library;
    void* handle;
    relro_range relro;
    int unprotected;
} fixup;

static int fix_one(void** slot, Elf64_Sxword addend, const char* name, void* data) {
    fixup* f = data;
    char* current = (char*)*slot - addend;
    void* target = NULL;
    void* program_definition = dlsym(RTLD_DEFAULT, name);
    if (program_definition && in_main_program(program_definition)) {
        target = program_definition;
    } else if (in_product_library(current)) {
        target = reference_definition(name, f->library, f->handle);
    }
    if (!target || target == (void*)current) return 0;
    uintptr_t where = (uintptr_t)slot;
    if (!f->unprotected && where >= f->relro.begin && where < f->relro.end) {
        mprotect((void*)f->relro.begin, f->relro.end - f->relro.begin, PROT_READ | PROT_WRITE);
        f->unprotected = 1;
    }
    *slot = (char*)target + addend;
    return 0;
}

static void fix_bindings(void* handle, int library) {
    struct link_map* map = NULL;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return;
    fixup f = {library, handle, {0, 0}, 0};
    read_spans();
    struct {
        uintptr_t base;
        relro_range* range;
    } want = {map->l_addr, &f.relro};
    dl_iterate_phdr(find_relro, &want);
    visit_relocations(map, fix_one, &f);
    if (f.unprotected) mprotect((void*)f.relro.begin, f.relro.end - f.relro.begin, PROT_READ);
}

static int count_loopback(void** slot, Elf64_Sxword addend, const char* name, void* data) {
    (void)name;
    if (in_product_library((char*)*slot - addend)) ++*(int*)data;
    return 0;
}

int wox_reference_loopbacks(void) {
    int count = 0;
    pthread_mutex_lock(&lock);
    read_spans();
    for (int i = 0; i < WOX_REF_COUNT; ++i) {
        struct link_map* map = NULL;
        if (handles[i] && dlinfo(handles[i], RTLD_DI_LINKMAP, &map) == 0 && map)
            visit_relocations(map, count_loopback, &count);
    }
    pthread_mutex_unlock(&lock);
    return count;
}

/* --------------------------------------------------------------- opening */

static void* open_locked(int library) {
    if (handles[library]) return handles[library];
    const char* path = reference_paths[library];
    if (!path[0]) return NULL;
    /* The libraries before it in its width are its dependencies: open them
     * by path first, so that their names are taken by the references. */
    int first = library < WOX_REF_BLAS64 ? WOX_REF_BLAS : WOX_REF_BLAS64;
    for (int j = first; j < library; ++j) open_locked(j);
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!handle) {
        fprintf(stderr, "forwarding back end: cannot open %s: %s\n", path, dlerror());
        return NULL;
    }
    fix_bindings(handle, library);
    handles[library] = handle;
    return handle;
}

void* wox_reference_handle(int library) {
    if (library < 0 || library >= WOX_REF_COUNT) return NULL;
    pthread_mutex_lock(&lock);
    void* handle = open_locked(library);
    pthread_mutex_unlock(&lock);
    return handle;
}

void* wox_forward_resolve(void** slot, const wox_forward_desc* desc) {
    void* handle = wox_reference_handle((int)desc->library);
    void* address = handle ? dlsym(handle, desc->symbol) : NULL;
    if (!address) {
        fprintf(stderr, "forwarding back end: %s not found in %s\n", desc->symbol,
                wox_reference_path((int)desc->library));
        exit(2);
    }
    __atomic_store_n(slot, address, __ATOMIC_RELEASE);
    return address;
}
