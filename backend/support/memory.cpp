// Memory: aligned allocation, calloc, realloc and free, with statistics of
// what they hold. A block counts from its allocation until it is released
// through WOX_free, WOX_realloc or fftw_free (the FFTW3 allocation
// functions of the entry library allocate through WOX_malloc, and programs
// release those arrays with fftw_free). Any other pointer these get is the
// C library's (free, realloc) or FFTW3's own (its fftw_free).
//
// Each block carries a header in the 16 bytes below its address: a tag,
// keyed with a secret of the process and computed over the address, size
// and alignment, by which a release knows the back end's own blocks, and
// the size. The word just below the address is where the C library's
// free() and realloc() read a chunk's size: its form (bits 1 and 2 clear,
// bits 3 and 63 set) makes them stop the program ("free(): invalid size",
// "realloc(): invalid old size") instead of corrupting the heap. A release
// wipes the header, so that no later block at that address passes for
// one of the back end's.
#include <errno.h>
#include <sys/random.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "provider_sets.h"

#define WOX_EXPORT extern "C" __attribute__((visibility("default")))

namespace wox_backend {

namespace {

constexpr size_t kDefaultAlignment = 64;
constexpr size_t kMinimumAlignment = 16;  // what malloc itself gives

// A power of two of at least 16; anything else asks for the default.
size_t alignment_of(int64_t requested) {
    if (requested <= 0 || (requested & (requested - 1)) != 0) return kDefaultAlignment;
    return requested < static_cast<int64_t>(kMinimumAlignment) ? kMinimumAlignment : static_cast<size_t>(requested);
}

// ---------------------------------------------------------------- header

struct Header {
    uint64_t tag;        // keyed hash in bits 7..63, the layout in bits 0..6
    uint64_t size_word;  // the size in bits 4..62, and the marks
};

constexpr uint64_t kSizeMarks = (uint64_t{1} << 63) | 8;
constexpr uint64_t kSizeMarkBits = (uint64_t{1} << 63) | 15;
constexpr size_t kLargestSize = (size_t{1} << 58) - 1;
constexpr uint64_t kAlignmentBits = 63;      // log2 of the alignment
constexpr uint64_t kRoomDoubled = 64;        // the block lies twice its alignment into the allocation
constexpr uint64_t kLayoutBits = kAlignmentBits | kRoomDoubled;
constexpr uintptr_t kSmallestPage = 4096;

uint64_t tag_key;

uint64_t mix(uint64_t value) {
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ull;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebull;
    return value ^ (value >> 31);
}

__attribute__((constructor)) void choose_tag_key() {
    uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed) {
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        seed = mix(static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(getpid()) << 32);
    }
    tag_key = mix(seed ^ reinterpret_cast<uintptr_t>(&tag_key));
}

uint64_t tag_of(const void* address, uint64_t size_word, uint64_t layout) {
    const uint64_t hash = mix(tag_key ^ mix(reinterpret_cast<uintptr_t>(address) ^ (size_word + layout)));
    return (hash & ~kLayoutBits) | layout;
}

Header* header_of(void* address) { return static_cast<Header*>(address) - 1; }

bool header_on_page_before(const void* address) {
    return reinterpret_cast<uintptr_t>(address) % kSmallestPage < sizeof(Header);
}

// The 16 bytes below a pointer that may be another allocator's: unchecked
// by the sanitizers (they are that allocator's bookkeeping or the end of
// another block), and read through the kernel when they lie on the page
// before the pointer's, which may be unreadable (the first block of a
// region in some allocators): false then.
__attribute__((no_sanitize("address", "thread"))) bool read_header(void* address, Header* header) {
    const Header* below = header_of(address);
    if (!header_on_page_before(address)) {
        header->tag = below->tag;
        header->size_word = below->size_word;
        return true;
    }
    const int saved_errno = errno;
    iovec into{header, sizeof *header}, from{const_cast<Header*>(below), sizeof *header};
    const ssize_t copied = process_vm_readv(getpid(), &into, 1, &from, 1, 0);
    const bool unreadable = copied < 0 && errno == EFAULT;
    errno = saved_errno;
    if (copied == static_cast<ssize_t>(sizeof *header)) return true;
    if (unreadable || copied >= 0) return false;
    // The kernel refused the call itself (a sandbox): read as on any page.
    header->tag = below->tag;
    header->size_word = below->size_word;
    return true;
}

// A block, and the bytes before it in its C library allocation.
struct Block {
    size_t size, alignment, room;
};

// Whether `address` is one of the back end's blocks, and which.
bool own_block(void* address, Block* block) {
    Header header;
    if (!read_header(address, &header) || (header.size_word & kSizeMarkBits) != kSizeMarks) return false;
    const uint64_t layout = header.tag & kLayoutBits;
    if (header.tag != tag_of(address, header.size_word, layout)) return false;
    block->size = static_cast<size_t>((header.size_word & ~kSizeMarkBits) >> 4);
    block->alignment = size_t{1} << (layout & kAlignmentBits);
    block->room = layout & kRoomDoubled ? 2 * block->alignment : block->alignment;
    return true;
}

void write_header(void* address, const Block& block) {
    const uint64_t size_word = kSizeMarks | static_cast<uint64_t>(block.size) << 4;
    const uint64_t layout = static_cast<uint64_t>(__builtin_ctzll(block.alignment)) |
                            (block.room != block.alignment ? kRoomDoubled : 0);
    header_of(address)->size_word = size_word;
    header_of(address)->tag = tag_of(address, size_word, layout);
}

// Volatile: the compiler would drop stores into memory about to be freed.
void wipe_header(void* address) {
    volatile uint64_t* words = &header_of(address)->tag;
    words[0] = 0;
    words[1] = 0;
}

// ---------------------------------------------------------------- statistics

std::atomic<int64_t> bytes_held{0}, blocks_held{0}, peak_held{0};

void count_allocation(size_t size) {
    const int64_t held = bytes_held.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) +
                         static_cast<int64_t>(size);
    blocks_held.fetch_add(1, std::memory_order_relaxed);
    int64_t peak = peak_held.load(std::memory_order_relaxed);
    while (held > peak && !peak_held.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
    }
}

void count_release(size_t size) {
    bytes_held.fetch_sub(static_cast<int64_t>(size), std::memory_order_relaxed);
    blocks_held.fetch_sub(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- blocks

// The block lies `alignment` bytes into a C library allocation, which
// leaves room for the header and keeps the alignment. Below a page's
// alignment, a block never starts a page, so that a release reads its
// header without the kernel: where it would, the allocation has room for
// twice the alignment, and the block lies after it.
void* allocate(size_t size, size_t alignment, bool zeroed) {
    if (size > kLargestSize) return nullptr;
    void* start = nullptr;
    size_t room = alignment;
    if (posix_memalign(&start, alignment, room + size) != 0) return nullptr;
    if (alignment < kSmallestPage && header_on_page_before(static_cast<char*>(start) + room)) {
        std::free(start);
        if (posix_memalign(&start, alignment, 2 * alignment + size) != 0) return nullptr;
        if (header_on_page_before(static_cast<char*>(start) + room)) room *= 2;
    }
    void* address = static_cast<char*>(start) + room;
    if (zeroed) std::memset(address, 0, size);
    write_header(address, {size, alignment, room});
    count_allocation(size);
    return address;
}

void release(void* address, const Block& block) {
    wipe_header(address);
    count_release(block.size);
    std::free(static_cast<char*>(address) - block.room);
}

// A new block of `size` bytes with the block's alignment, its contents
// copied; the old block stays as it was when there is no memory.
void* reallocate(void* address, size_t size) {
    if (!address) return allocate(size, kDefaultAlignment, false);
    Block block;
    if (!own_block(address, &block)) return std::realloc(address, size);
    void* moved = allocate(size, block.alignment, false);
    if (!moved) return nullptr;
    std::memcpy(moved, address, block.size < size ? block.size : size);
    release(address, block);
    return moved;
}

void free_any(void* address) {
    if (!address) return;
    Block block;
    if (own_block(address, &block)) {
        release(address, block);
    } else {
        std::free(address);
    }
}

// FFTW3's own release, for memory FFTW3 allocated itself.
void free_fftw(void* address, ProviderFamily family, const char* name) {
    if (!address) return;
    Block block;
    if (own_block(address, &block)) {
        release(address, block);
        return;
    }
    if (auto fftw_release = reinterpret_cast<void (*)(void*)>(resolve(family, name, name))) fftw_release(address);
}

}  // namespace

}  // namespace wox_backend

using namespace wox_backend;

WOX_EXPORT void* WOX_malloc(size_t size, int alignment) { return allocate(size, alignment_of(alignment), false); }
WOX_EXPORT void* WOX_MALLOC(const size_t* size, const int* alignment) {
    return allocate(*size, alignment_of(*alignment), false);
}

// Null when count times size does not fit in 64 bits.
WOX_EXPORT void* WOX_calloc(size_t count, size_t size, int alignment) {
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes)) return nullptr;
    return allocate(bytes, alignment_of(alignment), true);
}
WOX_EXPORT void* WOX_CALLOC(const size_t* count, const size_t* size, const int* alignment) {
    return WOX_calloc(*count, *size, *alignment);
}

WOX_EXPORT void* WOX_realloc(void* address, size_t size) { return reallocate(address, size); }
WOX_EXPORT void* WOX_REALLOC(void* const* address, const size_t* size) { return reallocate(*address, *size); }

WOX_EXPORT void WOX_free(void* address) { free_any(address); }
WOX_EXPORT void WOX_FREE(void* const* address) { free_any(*address); }

// The bytes the back end's blocks hold; the number of blocks into
// *allocated_buffers (when not null).
WOX_EXPORT int64_t WOX_MEM_STAT(int* allocated_buffers) {
    if (allocated_buffers) *allocated_buffers = static_cast<int>(blocks_held.load(std::memory_order_relaxed));
    return bytes_held.load(std::memory_order_relaxed);
}

// Mode 0: the most bytes held at once since the start or the last reset;
// mode 1: the same, and the count starts again from the bytes held now;
// any other mode: -1.
WOX_EXPORT int64_t WOX_Peak_Mem_Usage(int mode) {
    if (mode == 0) return peak_held.load(std::memory_order_relaxed);
    if (mode == 1) return peak_held.exchange(bytes_held.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return -1;
}
WOX_EXPORT int64_t WOX_PEAK_MEM_USAGE(const int* mode) { return WOX_Peak_Mem_Usage(*mode); }

WOX_EXPORT void fftw_free(void* address) { free_fftw(address, fftw_double, "fftw_free"); }
WOX_EXPORT void fftwf_free(void* address) { free_fftw(address, fftw_single, "fftwf_free"); }
