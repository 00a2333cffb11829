/* An allocator that replaces the C library's in the program that includes
 * it (once): every block begins a mapping of its own, after a page that
 * cannot be read, so that any read below a block ends the process. Its
 * record of the mappings lies apart from them, under a spin lock. Enough
 * for a test program and the libraries it loads; no sanitizer beside it. */
#include <errno.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

enum { kGuardPage = 4096, kMappingSlots = 1 << 16 };

struct guarded_mapping {
    uintptr_t block;
    void* start;
    size_t length, size;
};
static struct guarded_mapping guarded_mappings[kMappingSlots];
static atomic_flag guarded_lock = ATOMIC_FLAG_INIT;

static size_t guarded_slot(uintptr_t block) { return (block >> 12) * 0x9E3779B97F4A7C15ull >> 48; }

static void* guarded_allocate(size_t alignment, size_t size) {
    if (alignment < 16) alignment = 16;
    if (size > ((size_t)1 << 40)) return NULL;
    const size_t extra = alignment > kGuardPage ? alignment : 0;
    const size_t length = kGuardPage + extra + ((size + kGuardPage - 1) / kGuardPage + 1) * kGuardPage;
    char* start = mmap(NULL, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) return NULL;
    uintptr_t block = ((uintptr_t)start + kGuardPage + alignment - 1) & ~(uintptr_t)(alignment - 1);
    if (block % kGuardPage == 0) mprotect((char*)block - kGuardPage, kGuardPage, PROT_NONE);
    while (atomic_flag_test_and_set_explicit(&guarded_lock, memory_order_acquire)) {
    }
    size_t slot = guarded_slot(block);
    while (guarded_mappings[slot].block) slot = (slot + 1) % kMappingSlots;
    guarded_mappings[slot] = (struct guarded_mapping){block, start, length, size};
    atomic_flag_clear_explicit(&guarded_lock, memory_order_release);
    return (void*)block;
}

/* The record of a block, taken out when `take`. */
static struct guarded_mapping guarded_find(void* pointer, int take) {
    struct guarded_mapping found = {0, NULL, 0, 0};
    while (atomic_flag_test_and_set_explicit(&guarded_lock, memory_order_acquire)) {
    }
    for (size_t slot = guarded_slot((uintptr_t)pointer); guarded_mappings[slot].block;
         slot = (slot + 1) % kMappingSlots) {
        if (guarded_mappings[slot].block != (uintptr_t)pointer) continue;
        found = guarded_mappings[slot];
        if (take) {
            /* Re-places the rest of the probe sequence. */
            guarded_mappings[slot].block = 0;
            for (size_t next = (slot + 1) % kMappingSlots; guarded_mappings[next].block;
                 next = (next + 1) % kMappingSlots) {
                struct guarded_mapping moved = guarded_mappings[next];
                guarded_mappings[next].block = 0;
                size_t home = guarded_slot(moved.block);
                while (guarded_mappings[home].block) home = (home + 1) % kMappingSlots;
                guarded_mappings[home] = moved;
            }
        }
        break;
    }
    atomic_flag_clear_explicit(&guarded_lock, memory_order_release);
    return found;
}

void* malloc(size_t size) { return guarded_allocate(16, size); }
void free(void* pointer) {
    if (!pointer) return;
    struct guarded_mapping mapping = guarded_find(pointer, 1);
    if (mapping.start) munmap(mapping.start, mapping.length);
}
void* calloc(size_t count, size_t size) {
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes)) return NULL;
    return guarded_allocate(16, bytes);  /* fresh mappings are zeros */
}
void* realloc(void* pointer, size_t size) {
    if (!pointer) return malloc(size);
    struct guarded_mapping mapping = guarded_find(pointer, 0);
    void* moved = malloc(size);
    if (!moved) return NULL;
    memcpy(moved, pointer, mapping.size < size ? mapping.size : size);
    free(pointer);
    return moved;
}
int posix_memalign(void** result, size_t alignment, size_t size) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment % sizeof(void*) != 0) return EINVAL;
    void* block = guarded_allocate(alignment, size);
    if (!block) return ENOMEM;
    *result = block;
    return 0;
}
void* aligned_alloc(size_t alignment, size_t size) { return guarded_allocate(alignment, size); }
void* memalign(size_t alignment, size_t size) { return guarded_allocate(alignment, size); }
void* valloc(size_t size) { return guarded_allocate(kGuardPage, size); }
void* pvalloc(size_t size) { return guarded_allocate(kGuardPage, size); }
size_t malloc_usable_size(void* pointer) { return pointer ? guarded_find(pointer, 0).size : 0; }
