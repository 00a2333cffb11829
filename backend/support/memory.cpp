// Memory: aligned allocation, calloc, realloc and free, with statistics of
// what they hold. A block counts from its allocation until it is released
// through WOX_free, WOX_realloc or fftw_free (the FFTW3 allocation
// functions of the entry library allocate through WOX_malloc, and programs
// release those arrays with fftw_free). Any other pointer these get is the
// C library's (free, realloc) or FFTW3's own (its fftw_free).
//
// The back end knows its blocks by a record of the live ones, never by
// reading memory around a pointer it may not have allocated. The record is
// split into shards by address, each under a fork-safe lock of its own, so
// that threads working on different shards never wait for each other. The
// bytes held, the peak and the limit are one set of atomic totals, which
// change only under the lock of the shard whose record changes with them:
// a reader holding every shard's lock sees the totals and the records as
// one consistent whole, and so does a forked child, since a fork takes
// every lock first. The limit and the peak are exact: each change of the
// bytes held is one atomic step that checks the limit and is weighed
// against the peak.
//
// A shard covers whole 1 MiB stretches of addresses: the C library hands a
// thread its blocks from memory of its own (an arena per thread), so that
// a thread's blocks mostly share a shard and its lock and record stay in
// that thread's cache.
//
// A block lies at least 16 bytes into a C library allocation, at the first
// multiple of its alignment there. The word just below it, inside that
// allocation, is where the C library's free() and realloc() read a chunk's
// size: its form (bits 1 and 2 clear, bits 3 and 63 set) makes them stop
// the program ("free(): invalid size", "realloc(): invalid old size")
// instead of corrupting the heap.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "block_record.h"
#include "fork_safe_mutex.h"
#include "provider_sets.h"
#include "wox_rt_support.h"

#define WOX_EXPORT extern "C" __attribute__((visibility("default")))

namespace wox_backend {

namespace {

constexpr size_t kDefaultAlignment = 64;
constexpr size_t kMinimumAlignment = 16;  // what malloc itself gives
static_assert(alignof(std::max_align_t) >= kMinimumAlignment);
constexpr size_t kLargestSize = (size_t{1} << 58) - 1;
constexpr uint64_t kInvalidChunkSize = (uint64_t{1} << 63) | 8;
constexpr size_t kNoLimit = SIZE_MAX;

// A power of two of at least 16; anything else asks for the default.
size_t alignment_of(int64_t requested) {
    if (requested <= 0 || (requested & (requested - 1)) != 0) return kDefaultAlignment;
    return requested < static_cast<int64_t>(kMinimumAlignment) ? kMinimumAlignment : static_cast<size_t>(requested);
}

// ---------------------------------------------------------------- shards

// 16 fork-safe locks of the 32 a library may register.
constexpr int kShardBits = 4;
constexpr int kShards = 1 << kShardBits;
constexpr int kStretchBits = 20;

struct alignas(64) Shard {
    ForkSafeMutex lock;
    BlockRecord blocks;
};

Shard shards[kShards];

int shard_index(uintptr_t address) {
    uint64_t hash = address >> kStretchBits;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    hash ^= hash >> 33;
    return static_cast<int>(hash >> (64 - kShardBits));
}

Shard& shard_of(uintptr_t address) { return shards[shard_index(address)]; }

// Every shard's lock, taken in their order (the order a fork takes them in).
class AllShards {
   public:
    AllShards() {
        for (Shard& shard : shards) shard.lock.lock();
    }
    ~AllShards() {
        for (int index = kShards; index-- > 0;) shards[index].lock.unlock();
    }
    AllShards(const AllShards&) = delete;
    AllShards& operator=(const AllShards&) = delete;
};

// The locks of the shards of two addresses (one when they share it), in
// the shards' order.
class TwoShards {
   public:
    TwoShards(uintptr_t first, uintptr_t second) : low_(shard_index(first)), high_(shard_index(second)) {
        if (low_ > high_) std::swap(low_, high_);
        shards[low_].lock.lock();
        if (high_ != low_) shards[high_].lock.lock();
    }
    ~TwoShards() {
        if (high_ != low_) shards[high_].lock.unlock();
        shards[low_].lock.unlock();
    }
    TwoShards(const TwoShards&) = delete;
    TwoShards& operator=(const TwoShards&) = delete;

   private:
    int low_, high_;
};

// ---------------------------------------------------------------- totals

// The bytes the blocks hold and their peak, on one cache line (an
// allocation reads the peak right after it changes the bytes), and the
// limit, which seldom changes, on a line of its own that every thread keeps
// a copy of. Changed only under the lock of a shard whose record changes too.
struct Totals {
    alignas(64) std::atomic<int64_t> bytes{0};
    std::atomic<int64_t> peak{0};
    alignas(64) std::atomic<size_t> limit{kNoLimit};

    // Adds `change` to the bytes unless that would take them beyond the
    // limit, and raises the peak to the sum.
    bool add(int64_t change) {
        int64_t now;
        if (change <= 0 || limit.load(std::memory_order_relaxed) == kNoLimit) {
            now = bytes.fetch_add(change, std::memory_order_relaxed) + change;
        } else {
            int64_t before = bytes.load(std::memory_order_relaxed);
            do {
                now = before + change;
                if (static_cast<size_t>(now) > limit.load(std::memory_order_relaxed)) return false;
            } while (!bytes.compare_exchange_weak(before, now, std::memory_order_relaxed));
        }
        int64_t peak_seen = peak.load(std::memory_order_relaxed);
        while (now > peak_seen && !peak.compare_exchange_weak(peak_seen, now, std::memory_order_relaxed)) {
        }
        return true;
    }
};

Totals totals;

struct Held {
    int64_t bytes;
    int64_t blocks;
};

Held held() {
    AllShards all;
    Held now{totals.bytes.load(std::memory_order_relaxed), 0};
    for (const Shard& shard : shards) now.blocks += shard.blocks.count();
    return now;
}

// ---------------------------------------------------------------- blocks

// A C library allocation with room for a block of `size` bytes at
// `alignment`, and the block's place in it; false without memory.
bool take_memory(size_t size, size_t alignment, LiveBlock* block) {
    if (size > kLargestSize) return false;
    void* start = std::malloc(alignment + size);
    if (!start) return false;
    const uintptr_t first = reinterpret_cast<uintptr_t>(start);
    block->address = (first + kMinimumAlignment + alignment - 1) & ~(alignment - 1);
    block->size = size;
    block->alignment = static_cast<uint32_t>(alignment);
    block->offset = static_cast<uint32_t>(block->address - first);
    *(reinterpret_cast<uint64_t*>(block->address) - 1) = kInvalidChunkSize;
    return true;
}

void give_back_memory(const LiveBlock& block) { std::free(reinterpret_cast<char*>(block.address) - block.offset); }

void* allocate(size_t size, size_t alignment, bool zeroed) {
    LiveBlock block;
    if (!take_memory(size, alignment, &block)) return nullptr;
    bool recorded;
    {
        Shard& shard = shard_of(block.address);
        std::lock_guard<ForkSafeMutex> guard(shard.lock);
        recorded = shard.blocks.reserve() && totals.add(static_cast<int64_t>(size));
        if (recorded) shard.blocks.insert(block);
    }
    if (!recorded) {
        give_back_memory(block);
        return nullptr;
    }
    void* address = reinterpret_cast<void*>(block.address);
    if (zeroed) std::memset(address, 0, size);
    return address;
}

// Takes `address` out of the record when it is one of the back end's
// blocks, and gives its memory back; false for any other pointer.
bool release_own(void* address) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(address);
    LiveBlock block;
    {
        Shard& shard = shard_of(key);
        std::lock_guard<ForkSafeMutex> guard(shard.lock);
        if (!shard.blocks.remove(key, &block)) return false;
        totals.add(-static_cast<int64_t>(block.size));
    }
    give_back_memory(block);
    return true;
}

bool own_block(void* address, LiveBlock* block) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(address);
    Shard& shard = shard_of(key);
    std::lock_guard<ForkSafeMutex> guard(shard.lock);
    return shard.blocks.find(key, block);
}

// A new block of `size` bytes with the block's alignment, its contents
// copied. The new block takes the old one's place in one step, so that the
// limit weighs only the new one; the old block stays as it was when there
// is no memory or the new one does not fit.
void* reallocate(void* address, size_t size) {
    if (!address) return allocate(size, kDefaultAlignment, false);
    LiveBlock old_block, new_block;
    if (!own_block(address, &old_block)) return std::realloc(address, size);
    if (!take_memory(size, old_block.alignment, &new_block)) return nullptr;
    bool moved;
    {
        TwoShards locks(old_block.address, new_block.address);
        Shard& from = shard_of(old_block.address);
        Shard& to = shard_of(new_block.address);
        // A block another thread released meanwhile is no longer the caller's.
        moved = from.blocks.find(old_block.address, &old_block) && to.blocks.reserve() &&
                totals.add(static_cast<int64_t>(size) - static_cast<int64_t>(old_block.size));
        if (moved) {
            from.blocks.remove(old_block.address, &old_block);
            to.blocks.insert(new_block);
        }
    }
    if (!moved) {
        give_back_memory(new_block);
        return nullptr;
    }
    std::memcpy(reinterpret_cast<void*>(new_block.address), address, old_block.size < size ? old_block.size : size);
    give_back_memory(old_block);
    return reinterpret_cast<void*>(new_block.address);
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
    AllShards all;
    if (static_cast<size_t>(totals.bytes.load(std::memory_order_relaxed)) > limit) return WOX_MEM_LIMIT_REFUSED;
    totals.limit.store(limit, std::memory_order_relaxed);
    return WOX_MEM_LIMIT_SET;
}

// Mode 0: the peak; mode 1: the same, and from now on it counts from the
// bytes held (with no change of them under way).
int64_t peak(int mode) {
    if (mode == 0) return totals.peak.load(std::memory_order_relaxed);
    AllShards all;
    return totals.peak.exchange(totals.bytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// Gives the C library back what the records of live blocks hold beyond
// their needs (all of it while none is live).
void release_spare_memory() {
    for (Shard& shard : shards) {
        std::lock_guard<ForkSafeMutex> guard(shard.lock);
        shard.blocks.shrink_to_fit();
    }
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
    return peak(mode);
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
