/* A program for the tests of the back end's binding correction, built in
 * several forms (see CMakeLists.txt) that give the lookup scope the shapes
 * the correction must keep: linking a library that defines xerbla_ ahead
 * of the entry library or behind it, or defining xerbla_ itself and
 * linking OpenBLAS beside the entry library. The arguments are actions, in
 * order:
 *   handler      install an exit handler that returns; the last line then
 *                says "handler called N times"
 *   ddot         ddot_ of two 3-vectors through the entry library: "ddot 32"
 *   ddot64       the same through ddot_64_, the 64-bit provider: "ddot64 32"
 *   dgesv-error  solve_with_bad_order() (xerbla_library.c): whichever
 *                xerbla_ the provider reaches prints, then "dgesv info -1"
 *   beside       "beside bindings as the loader made them", or for each
 *                binding of the library WOX_TEST_BESIDE that no longer
 *                leads where the loader's lookup leads, "beside binding of
 *                NAME moved to FILE"
 *   churn        start two threads that open and close the library
 *                WOX_TEST_CHURN in a loop until the program ends
 *   decoy        open the library WOX_TEST_DECOY privately (the form that
 *                replaces dlopen closes it again at the first dlopen of a
 *                file whose name holds WOX_TEST_DECOY_CLOSE_WHEN)
 *   placement    "the provider's library was mapped where the closed one
 *                was" when the loaded file whose name holds
 *                WOX_TEST_DECOY_CLOSE_WHEN lies where the decoy lay, else
 *                "... mapped elsewhere"
 * The form built with WOX_PROBE_INTERPOSES also replaces three functions
 * of the C library (so the back end opens its providers through the global
 * scope, where the replacements are found first):
 *   getenv       prints "provider asked for OPENBLAS_..." the first time a
 *                name beginning with OPENBLAS is asked for (only OpenBLAS
 *                asks): the replacement reaches the provider.
 *   dlopen       with WOX_TEST_BESIDE naming a library and
 *                WOX_TEST_BESIDE_WHEN a text, the first dlopen of a file
 *                whose name holds the text has another thread open that
 *                library first, and waits for it: a library opened while
 *                the back end opens its provider. Likewise the decoy is
 *                closed first: a library closed while the back end opens
 *                its provider, whose place the provider can take.
 *   mprotect     with WOX_TEST_REFUSE_MPROTECT=1, a request for write access
 *                fails with EACCES; with WOX_TEST_WALK_WHILE_WRITING=1, the
 *                back end's first request for write access (a binding
 *                written) waits for another thread's walk of the loaded
 *                objects, which the loader's lock on its list would stop,
 *                then prints "a walk of another thread finished while a
 *                binding was written". An alarm ends a walk that waits for
 *                ever. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "wox_rt_service.h"

double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
double ddot_64_(const int64_t* n, const double* x, const int64_t* incx, const double* y, const int64_t* incy);
int solve_with_bad_order(void);

static void* beside;
static void* decoy;
static uintptr_t decoy_base;

static int holds_text(const char* file, const char* variable) {
    const char* text = getenv(variable);
    return file && text && *text && strstr(file, text);
}

#ifdef WOX_PROBE_INTERPOSES
char* getenv(const char* name) {
    static int asked;
    if (!asked && strncmp(name, "OPENBLAS", 8) == 0) {
        asked = 1;
        printf("provider asked for %s\n", name);
        fflush(stdout);
    }
    char* (*next)(const char*) = (char* (*)(const char*))dlsym(RTLD_NEXT, "getenv");
    return next(name);
}

static void* (*next_dlopen(void))(const char*, int) {
    return (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
}

static void* open_beside(void* path) {
    beside = next_dlopen()((const char*)path, RTLD_NOW | RTLD_LOCAL);
    return NULL;
}

void* dlopen(const char* file, int mode) {
    static int opened;
    const char* library = getenv("WOX_TEST_BESIDE");
    const char* when = getenv("WOX_TEST_BESIDE_WHEN");
    if (!opened && file && library && when && *when && strstr(file, when)) {
        opened = 1;
        pthread_t opener;
        if (pthread_create(&opener, NULL, open_beside, (void*)library) == 0) pthread_join(opener, NULL);
    }
    if (decoy && holds_text(file, "WOX_TEST_DECOY_CLOSE_WHEN")) {
        dlclose(decoy);
        decoy = NULL;
    }
    return next_dlopen()(file, mode);
}

static int count_object(struct dl_phdr_info* info, size_t size, void* count) {
    (void)info, (void)size;
    ++*(int*)count;
    return 0;
}

static void* walk_loaded_objects(void* count) {
    dl_iterate_phdr(count_object, count);
    return NULL;
}

/* Whether the caller at `address` is the back end's core. */
static int in_back_end(const void* address) {
    Dl_info where = {0};
    return dladdr(address, &where) && where.dli_fname && strstr(where.dli_fname, "libwox_core");
}

static void walk_while_writing(void) {
    int count = 0;
    pthread_t walker;
    if (pthread_create(&walker, NULL, walk_loaded_objects, &count) != 0) return;
    alarm(120);
    pthread_join(walker, NULL);
    alarm(0);
    if (count > 0) printf("a walk of another thread finished while a binding was written\n");
}

int mprotect(void* address, size_t length, int protection) {
    static int walked;
    const char* walk = getenv("WOX_TEST_WALK_WHILE_WRITING");
    if (walk && strcmp(walk, "1") == 0 && (protection & PROT_WRITE) && !walked &&
        in_back_end(__builtin_return_address(0))) {
        walked = 1;
        walk_while_writing();
    }
    const char* refuse = getenv("WOX_TEST_REFUSE_MPROTECT");
    if (refuse && strcmp(refuse, "1") == 0 && (protection & PROT_WRITE)) {
        errno = EACCES;
        return -1;
    }
    int (*next)(void*, size_t, int) = (int (*)(void*, size_t, int))dlsym(RTLD_NEXT, "mprotect");
    return next(address, length, protection);
}
#endif

static void report_beside(void) {
    const char* names[] = {"xerbla_", "lsame_", "ddot_"};
    const void* (*binding)(int) = beside ? (const void* (*)(int))dlsym(beside, "beside_binding") : NULL;
    if (!binding) {
        printf("beside library not opened\n");
        return;
    }
    int moved = 0;
    for (int i = 0; i < 3; ++i) {
        const void* bound = binding(i);
        if (bound == dlsym(RTLD_DEFAULT, names[i])) continue;
        Dl_info where = {0};
        dladdr(bound, &where);
        printf("beside binding of %s moved to %s\n", names[i], where.dli_fname ? where.dli_fname : "?");
        ++moved;
    }
    if (!moved) printf("beside bindings as the loader made them\n");
}

static atomic_int churn_stop, churn_cycles;
static pthread_t churners[2];
static int churner_count;

static void* churn(void* path) {
    while (!atomic_load(&churn_stop)) {
        void* library = dlopen((const char*)path, RTLD_NOW | RTLD_LOCAL);
        if (library) dlclose(library);
        atomic_fetch_add(&churn_cycles, 1);
    }
    return NULL;
}

static void start_churn(void) {
    const char* path = getenv("WOX_TEST_CHURN");
    if (!path) return;
    for (int i = 0; i < 2; ++i)
        if (pthread_create(&churners[churner_count], NULL, churn, (void*)path) == 0) ++churner_count;
    // Both under way before the back end's first open.
    while (churner_count && atomic_load(&churn_cycles) < 4) sched_yield();
}

static void stop_churn(void) {
    atomic_store(&churn_stop, 1);
    for (int i = 0; i < churner_count; ++i) pthread_join(churners[i], NULL);
}

static void open_decoy(void) {
    const char* path = getenv("WOX_TEST_DECOY");
    struct link_map* map = NULL;
    decoy = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : NULL;
    if (decoy && dlinfo(decoy, RTLD_DI_LINKMAP, &map) == 0) decoy_base = map->l_addr;
    if (!decoy) printf("decoy not opened\n");
}

static int lies_where_decoy_lay(struct dl_phdr_info* info, size_t size, void* found) {
    (void)size;
    if (!holds_text(info->dlpi_name, "WOX_TEST_DECOY_CLOSE_WHEN")) return 0;
    *(int*)found = decoy_base && info->dlpi_addr == decoy_base;
    return 1;
}

static void report_placement(void) {
    int found = 0;
    dl_iterate_phdr(lies_where_decoy_lay, &found);
    printf("the provider's library was mapped %s\n", found ? "where the closed one was" : "elsewhere");
}

static int handler_calls;
static int returning_handler(int code) {
    (void)code;
    ++handler_calls;
    return 0;
}

int main(int argc, char** argv) {
    int handler = 0;
    for (int i = 1; i < argc; ++i) {
        const char* action = argv[i];
        if (strcmp(action, "handler") == 0) {
            WOX_Set_Exit_Handler(returning_handler);
            handler = 1;
        } else if (strcmp(action, "ddot") == 0) {
            const double x[3] = {1, 2, 3}, y[3] = {4, 5, 6};
            const int three = 3, one = 1;
            printf("ddot %g\n", ddot_(&three, x, &one, y, &one));
        } else if (strcmp(action, "ddot64") == 0) {
            const double x[3] = {1, 2, 3}, y[3] = {4, 5, 6};
            const int64_t three = 3, one = 1;
            printf("ddot64 %g\n", ddot_64_(&three, x, &one, y, &one));
        } else if (strcmp(action, "dgesv-error") == 0) {
            printf("dgesv info %d\n", solve_with_bad_order());
        } else if (strcmp(action, "beside") == 0) {
            report_beside();
        } else if (strcmp(action, "churn") == 0) {
            start_churn();
        } else if (strcmp(action, "decoy") == 0) {
            open_decoy();
        } else if (strcmp(action, "placement") == 0) {
            report_placement();
        } else {
            fprintf(stderr, "unknown action %s\n", action);
            return 3;
        }
        fflush(stdout);
    }
    stop_churn();
    if (handler) printf("handler called %d times\n", handler_calls);
    return 0;
}
