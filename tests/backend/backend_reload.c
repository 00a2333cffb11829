/* The entry library opened with dlopen, closed with dlclose and opened
 * again: the back end, which stays loaded, must then use the new copy's
 * messages, exit service and interface layer. argv[1] is the entry
 * library's path. Each round calls ddot_, the version string, the thread
 * count, and under an exit handler that returns, dgemmt_64_ (which the
 * provider-faults fixture's system provider lacks with the dgemm_ it could
 * be computed from: a failure report and handler calls), and prints one
 * line; the two lines must agree. Between the rounds the first
 * copy's address range is kept reserved, so that the second copy lies
 * elsewhere and a pointer into the first one faults. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

typedef double (*Ddot)(const int*, const double*, const int*, const double*, const int*);
typedef void (*Gemmt64)(const char*, const char*, const char*, const int64_t*, const int64_t*, const double*,
                        const double*, const int64_t*, const double*, const int64_t*, const double*, double*,
                        const int64_t*, size_t, size_t, size_t);
typedef void (*VersionString)(char*, int);
typedef int (*MaxThreads)(void);
typedef int (*Handler)(int);
typedef void (*SetExitHandler)(Handler);

static int handler_calls;
static int returning_handler(int code) {
    (void)code;
    ++handler_calls;
    return 0;
}

struct Range {
    uintptr_t start, end;
};

/* The address range of the loaded object with the handle's base. */
static struct Range range_of(void* handle) {
    struct link_map* map = NULL;
    struct Range range = {UINTPTR_MAX, 0};
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return range;
    const ElfW(Ehdr)* header = (const ElfW(Ehdr)*)map->l_addr;
    const ElfW(Phdr)* segments = (const ElfW(Phdr)*)(map->l_addr + header->e_phoff);
    for (int i = 0; i < header->e_phnum; ++i) {
        if (segments[i].p_type != PT_LOAD) continue;
        uintptr_t start = map->l_addr + segments[i].p_vaddr, end = start + segments[i].p_memsz;
        if (start < range.start) range.start = start;
        if (end > range.end) range.end = end;
    }
    range.start &= ~(uintptr_t)4095;
    range.end = (range.end + 4095) & ~(uintptr_t)4095;
    return range;
}

static int run_round(const char* path, int round, struct Range* range) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        printf("%s\n", dlerror());
        return 1;
    }
    Ddot ddot = (Ddot)dlsym(library, "ddot_");
    Gemmt64 gemmt = (Gemmt64)dlsym(library, "dgemmt_64_");
    VersionString version = (VersionString)dlsym(library, "WOX_Get_Version_String");
    MaxThreads threads = (MaxThreads)dlsym(library, "WOX_Get_Max_Threads");
    SetExitHandler set_handler = (SetExitHandler)dlsym(library, "WOX_Set_Exit_Handler");
    if (!ddot || !gemmt || !version || !threads || !set_handler) {
        printf("a function is missing\n");
        return 1;
    }
    const double x[3] = {1, 2, 3}, y[3] = {4, 5, 6}, one_value = 1;
    const int three = 3, one = 1;
    const int64_t size = 1;
    double product = 0;
    char text[512];
    double dot = ddot(&three, x, &one, y, &one);
    version(text, sizeof text);
    int count = threads();
    handler_calls = 0;
    set_handler(returning_handler);
    gemmt("U", "N", "N", &size, &size, &one_value, x, &size, y, &size, &one_value, &product, &size, 1, 1, 1);
    set_handler(NULL);
    printf("round %d: ddot %g, version %s, %d threads, dgemmt_64_ handled %d times\n", round, dot,
           strstr(text, "by the system provider") ? "names the provider" : text, count, handler_calls);
    fflush(stdout);
    *range = range_of(library);
    return dlclose(library) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc < 2) return 3;
    struct Range first;
    if (run_round(argv[1], 1, &first) != 0) return 1;
    void* reserved = mmap((void*)first.start, first.end - first.start, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
    if (reserved != (void*)first.start) {
        printf("the first copy stayed mapped\n");
        return 1;
    }
    struct Range second;
    return run_round(argv[1], 2, &second);
}
