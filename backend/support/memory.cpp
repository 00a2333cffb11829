// Memory: aligned allocation, calloc, realloc and free, with statistics of
// what they hold. A block counts from its allocation until it is released
// through WOX_free, WOX_realloc or fftw_free (the FFTW3 allocation
// functions of the entry library allocate through WOX_malloc, and programs
// release those arrays with fftw_free). Any other pointer these get is the
// C library's (free, realloc) or FFTW3's own (its fftw_free).
//
// The back end knows its blocks by a record of the live ones, never by
// reading memory around a pointer it may not have allocated. The record,
// the bytes and blocks held, the peak and the limit move together under
// one fork-safe lock, so that a reader, and a forked child, always sees a
// consistent whole.
//
// A block lies `alignment` bytes (at least 16) into a C library
// allocation. The word just below it, inside that allocation, is where the
// C library's free() and realloc() read a chunk's size: its form (bits 1
// and 2 clear, bits 3 and 63 set) makes them stop the program ("free():
// invalid size", "realloc(): invalid old size") instead of corrupting the
// heap.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "block_record.h"
#include "fork_safe_mutex.h"
#include "provider_sets.h"
#include "wox_rt_support.h"

#define WOX_EXPORT extern "C" __attribute__((visibility("default")))

namespace wox_backend {

using wox_process::ForkSafeMutex;

namespace {

constexpr size_t kDefaultAlignment = 64;
constexpr size_t kMinimumAlignment = 16;  // what malloc itself gives
constexpr size_t kLargestSize = (size_t{1} << 58) - 1;
constexpr uint64_t kInvalidChunkSize = (uint64_t{1} << 63) | 8;
constexpr size_t kNoLimit = SIZE_MAX;

// A power of two of at least 16; anything else asks for the default.
size_t alignment_of(int64_t requested) {
    if (requested <= 0 || (requested & (requested - 1)) != 0) return kDefaultAlignment;
    return requested < static_cast<int64_t>(kMinimumAlignment) ? kMinimumAlignment : static_cast<size_t>(requested);
}

ForkSafeMutex memory_lock;
BlockRecord live_blocks;
size_t memory_limit = kNoLimit;

struct Held {
    int64_t bytes;
    int64_t blocks;
};

Held held() {
    std::lock_guard<ForkSafeMutex> guard(memory_lock);
    return {live_blocks.bytes(), live_blocks.count()};
}

// Whether `address` is one of the back end's blocks, and which.
bool own_block(void* address, LiveBlock* block) {
    std::lock_guard<ForkSafeMutex> guard(memory_lock);
    return live_blocks.find(reinterpret_cast<uintptr_t>(address), block);
}

void* allocate(size_t size, size_t alignment, bool zeroed) {
    if (size > kLargestSize) return nullptr;
    void* start = nullptr;
    if (posix_memalign(&start, alignment, alignment + size) != 0) return nullptr;
    void* address = static_cast<char*>(start) + alignment;
    *(static_cast<uint64_t*>(address) - 1) = kInvalidChunkSize;
    bool recorded;
    {
        std::lock_guard<ForkSafeMutex> guard(memory_lock);
        recorded = size <= memory_limit && static_cast<size_t>(live_blocks.bytes()) <= memory_limit - size &&
                   live_blocks.insert({reinterpret_cast<uintptr_t>(address), size, alignment});
    }
    if (!recorded) {
        std::free(start);
        return nullptr;
    }
    if (zeroed) std::memset(address, 0, size);
    return address;
}

// Releases `address` when it is one of the back end's blocks; false for
// any other pointer.
bool release_own(void* address) {
    LiveBlock block;
    {
        std::lock_guard<ForkSafeMutex> guard(memory_lock);
        if (!live_blocks.remove(reinterpret_cast<uintptr_t>(address), &block)) return false;
    }
    std::free(static_cast<char*>(address) - block.alignment);
    return true;
}

// A new block of `size` bytes with the block's alignment, its contents
// copied; the old block stays as it was when there is no memory.
void* reallocate(void* address, size_t size) {
    if (!address) return allocate(size, kDefaultAlignment, false);
    LiveBlock block;
    if (!own_block(address, &block)) return std::realloc(address, size);
    void* moved = allocate(size, block.alignment, false);
    if (!moved) return nullptr;
    std::memcpy(moved, address, block.size < size ? block.size : size);
    release_own(address);
    return moved;
}

void free_any(void* address) {
    if (address && !release_own(address)) std::free(address);
}

// FFTW3's own release, for memory FFTW3 allocated itself.
void free_fftw(void* address, ProviderFamily family, const char* name) {
    if (!address || release_own(address)) return;
    if (auto fftw_release = reinterpret_cast<void (*)(void*)>(resolve(family, name, name))) fftw_release(address);
}

int set_memory_limit(int type, size_t limit) {
    if (type != WOX_MEM_BACKEND_BLOCKS) return WOX_MEM_LIMIT_REFUSED;
    std::lock_guard<ForkSafeMutex> guard(memory_lock);
    if (static_cast<size_t>(live_blocks.bytes()) > limit) return WOX_MEM_LIMIT_REFUSED;
    memory_limit = limit;
    return WOX_MEM_LIMIT_SET;
}

// Gives the C library back what the record of live blocks holds beyond
// their needs (all of it while none is live).
void release_spare_memory() {
    std::lock_guard<ForkSafeMutex> guard(memory_lock);
    live_blocks.shrink_to_fit();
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
// *allocated_buffers (when not null). Both are read at one instant.
WOX_EXPORT int64_t WOX_MEM_STAT(int* allocated_buffers) {
    const Held now = held();
    if (allocated_buffers) *allocated_buffers = static_cast<int>(now.blocks);
    return now.bytes;
}

// Mode 0: the most bytes held at once since the start or the last reset;
// mode 1: the same, and the count starts again from the bytes held now;
// any other mode: -1.
WOX_EXPORT int64_t WOX_Peak_Mem_Usage(int mode) {
    if (mode != 0 && mode != 1) return -1;
    std::lock_guard<ForkSafeMutex> guard(memory_lock);
    return mode == 0 ? live_blocks.peak() : live_blocks.reset_peak();
}
WOX_EXPORT int64_t WOX_PEAK_MEM_USAGE(const int* mode) { return WOX_Peak_Mem_Usage(*mode); }

WOX_EXPORT int WOX_Set_Memory_Limit(int type, size_t limit) { return set_memory_limit(type, limit); }
WOX_EXPORT int WOX_SET_MEMORY_LIMIT(const int* type, const size_t* limit) { return set_memory_limit(*type, *limit); }

// Every block goes back to the C library at its release: there is no pool
// of released blocks to switch off.
WOX_EXPORT int WOX_DISABLE_FAST_MM(void) { return WOX_FAST_MM_DISABLED; }

// What the back end holds apart from the program's blocks is the record of
// them: its spare room goes back to the C library, and the back end stays
// usable. No provider offers to release its buffers while it may still be
// computing, so theirs stay. The back end keeps nothing per thread.
WOX_EXPORT void WOX_FREE_BUFFERS(void) { release_spare_memory(); }
WOX_EXPORT void WOX_THREAD_FREE_BUFFERS(void) {}
WOX_EXPORT void WOX_FINALIZE(void) { release_spare_memory(); }

WOX_EXPORT void fftw_free(void* address) { free_fftw(address, fftw_double, "fftw_free"); }
WOX_EXPORT void fftwf_free(void* address) { free_fftw(address, fftw_single, "fftwf_free"); }
