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
// that threads working on different shards never wait for each other.
// Each shard counts the bytes its blocks hold. A reader holding every
// shard's lock sees the counts and the records as one consistent whole,
// and so does a forked child, since a fork takes every lock first.
//
// The limit and the peak are exact without a count that every thread
// changes: each shard holds an allowance, at least the bytes it holds, and
// the allowances together never pass the room, the smaller of the peak and
// the limit. A change within its shard's allowance is the shard's alone.
// Beyond it, the shard takes allowance from a pool of what no shard holds,
// and when that is short, from other shards' spare allowance, one shard at
// a time. Only when neither covers it are all the shards locked: there the
// bytes held are known exactly, the change is refused when it would pass
// the limit, and the peak is raised to the total the change makes. So the
// bytes held never pass the peak, and the peak is always a total the blocks
// held at one moment. While the bytes held keep reaching new peaks, every
// change counts in one shared total instead (below).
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
#include <algorithm>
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

using wox_process::ForkSafeMutex;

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

// The bytes a shard's blocks hold and its allowance (bytes <= allowance),
// under its lock; the spare allowance is also published for other shards
// to look at without the lock.
struct alignas(64) Shard {
    ForkSafeMutex lock;
    BlockRecord blocks;
    int64_t bytes = 0;
    int64_t allowance = 0;
    std::atomic<int64_t> spare{0};

    void publish_spare() { spare.store(allowance - bytes, std::memory_order_relaxed); }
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

// The locks of two shards (one when they are the same), in the shards'
// order.
class TwoShards {
   public:
    TwoShards(Shard& first, Shard& second) : low_(&first), high_(&second) {
        if (low_ > high_) std::swap(low_, high_);
        low_->lock.lock();
        if (high_ != low_) high_->lock.lock();
    }
    ~TwoShards() {
        if (high_ != low_) high_->lock.unlock();
        low_->lock.unlock();
    }
    TwoShards(const TwoShards&) = delete;
    TwoShards& operator=(const TwoShards&) = delete;

   private:
    Shard* low_;
    Shard* high_;
};

// ---------------------------------------------------------------- allowances

// The allowance no shard holds. Changed only under the lock of the shard
// whose allowance changes with it, so that holding every shard's lock
// stills it too. With the shards' allowances it is at most the room.
alignas(64) std::atomic<int64_t> pool{0};

// The peak and the limit. The limit changes only under every shard's
// lock, the peak there or by a counted change (below); the peak is read
// without a lock too.
struct Bounds {
    alignas(64) std::atomic<int64_t> peak{0};
    size_t limit = kNoLimit;

    // Whether the limit has room for the bytes held to become `total` by
    // a change of `growth`.
    bool fits(int64_t total, int64_t growth) const { return growth <= 0 || static_cast<size_t>(total) <= limit; }
    // What the allowances may add up to: the smaller of the peak and the
    // limit.
    int64_t room() const {
        const int64_t most = peak.load(std::memory_order_relaxed);
        return limit < static_cast<size_t>(most) ? static_cast<int64_t>(limit) : most;
    }
};

Bounds bounds;

// Whether room for a change was made, or the limit has none, or it may
// be had only with every shard locked.
enum class Room { made, over_limit, elsewhere };

// While the bytes held keep reaching new peaks (the blocks of a program
// growing), each would lock every shard. Instead, every change then counts
// in one shared total, under its shards' locks, weighed against the limit
// and the peak at once; the first change that raises the peak with every
// shard locked starts this, and a run of changes that raise none ends it,
// with every shard locked again.
struct Counted {
    alignas(64) std::atomic<bool> on{false};  // changes only under every shard's lock
    alignas(64) std::atomic<int64_t> total{0};
    std::atomic<int> calm{0};  // changes since the last new peak
};

Counted counted;
constexpr int kCalmChanges = 64;

// A counted change of the bytes held by `growth`, unless that passes the
// limit; true for the change that completes a calm run (whose thread then
// ends counting, with no shard's lock held).
bool count(int64_t growth, Room* room) {
    int64_t now = counted.total.load(std::memory_order_relaxed);
    do {
        if (!bounds.fits(now + growth, growth)) {
            *room = Room::over_limit;
            return false;
        }
    } while (!counted.total.compare_exchange_weak(now, now + growth, std::memory_order_relaxed));
    *room = Room::made;
    now += growth;
    int64_t peak = bounds.peak.load(std::memory_order_relaxed);
    if (now <= peak) return counted.calm.fetch_add(1, std::memory_order_relaxed) + 1 == kCalmChanges;
    while (now > peak && !bounds.peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    counted.calm.store(0, std::memory_order_relaxed);
    return false;
}

// A shard takes allowance from the pool in quanta: what it lacks and a
// block's size more (128 bytes at least), so that a thread allocating and
// releasing around a level asks seldom; it gives back what it holds beyond
// six quanta.
constexpr int64_t kSmallestQuantum = 128;
constexpr int64_t kKeptQuanta = 6;

int64_t quantum(int64_t size) { return size > kSmallestQuantum ? size : kSmallestQuantum; }

// Adds `shortfall` (positive) and up to a quantum more from the pool to the
// shard's allowance; false when the pool holds less than the shortfall.
bool take_from_pool(Shard& shard, int64_t shortfall, int64_t size) {
    int64_t available = pool.load(std::memory_order_relaxed);
    int64_t taken;
    do {
        if (available < shortfall) return false;
        taken = std::min(available, shortfall + quantum(size));
    } while (!pool.compare_exchange_weak(available, available - taken, std::memory_order_relaxed));
    shard.allowance += taken;
    return true;
}

// After a shard's blocks shrank by `size` bytes.
void give_back_spare(Shard& shard, int64_t size) {
    const int64_t spare = shard.allowance - shard.bytes, kept = quantum(size);
    if (spare <= kKeptQuanta * kept) return;
    shard.allowance -= spare - kept;
    pool.fetch_add(spare - kept, std::memory_order_relaxed);
}

// Allowance in `to` for `added` bytes more once `removed` bytes have left
// `from` (the same shard or another, both locked): from `from`'s spare,
// then from the pool. False, with nothing moved, when these lack it.
bool make_room(Shard& to, int64_t added, Shard& from, int64_t removed) {
    int64_t shortfall = to.bytes + added - to.allowance, movable = 0;
    if (&from == &to)
        shortfall -= removed;
    else if (shortfall > 0)
        movable = std::min(shortfall, from.allowance - (from.bytes - removed));
    if (shortfall > movable && !take_from_pool(to, shortfall - movable, added)) return false;
    from.allowance -= movable;
    to.allowance += movable;
    return true;
}

// Moves other shards' spare allowance into the pool, one shard at a time,
// until it holds `wanted`; false when they do not have it (it may be
// gone by the time the caller looks again).
bool gather_spare(const Shard& needy, int64_t wanted) {
    int64_t offered = pool.load(std::memory_order_relaxed);
    for (const Shard& shard : shards)
        if (&shard != &needy) offered += std::max<int64_t>(0, shard.spare.load(std::memory_order_relaxed));
    if (offered < wanted) return false;
    const int first = static_cast<int>(&needy - shards);
    for (int step = 1; step < kShards && pool.load(std::memory_order_relaxed) < wanted; ++step) {
        Shard& shard = shards[(first + step) % kShards];
        if (shard.spare.load(std::memory_order_relaxed) <= 0) continue;
        std::lock_guard<ForkSafeMutex> guard(shard.lock);
        const int64_t spare = shard.allowance - shard.bytes;
        if (spare <= 0) continue;
        shard.allowance = shard.bytes;
        shard.publish_spare();
        pool.fetch_add(spare, std::memory_order_relaxed);
    }
    return pool.load(std::memory_order_relaxed) >= wanted;
}

// Under every shard's lock: the bytes held.
int64_t bytes_held() {
    int64_t total = 0;
    for (const Shard& shard : shards) total += shard.bytes;
    return total;
}

// Under every shard's lock, with `total` bytes held: takes back every
// shard's spare allowance and puts the room left in the pool.
void reclaim_allowances(int64_t total) {
    for (Shard& shard : shards) {
        shard.allowance = shard.bytes;
        shard.publish_spare();
    }
    pool.store(bounds.room() - total, std::memory_order_relaxed);
}

// Room for the change make_room describes, with every shard locked: the
// change is weighed exactly against the limit, and when the total it makes
// passes the peak, the peak rises to it and counting starts.
Room make_room_exactly(Shard& to, int64_t added, Shard& from, int64_t removed) {
    const int64_t total = bytes_held(), growth = added - removed;
    if (!bounds.fits(total + growth, growth)) return Room::over_limit;
    if (total + growth > bounds.peak.load(std::memory_order_relaxed)) {
        bounds.peak.store(total + growth, std::memory_order_relaxed);
        counted.total.store(total + growth, std::memory_order_relaxed);
        counted.calm.store(0, std::memory_order_relaxed);
        counted.on.store(true, std::memory_order_relaxed);
        return Room::made;
    }
    reclaim_allowances(total);
    make_room(to, added, from, removed);
    return Room::made;
}

// Back to allowances after a calm run, unless a new peak came since.
void end_counting() {
    AllShards all;
    if (!counted.on.load(std::memory_order_relaxed) || counted.calm.load(std::memory_order_relaxed) < kCalmChanges)
        return;
    counted.on.store(false, std::memory_order_relaxed);
    reclaim_allowances(bytes_held());
}

struct Held {
    int64_t bytes;
    int64_t blocks;
};

Held held() {
    AllShards all;
    Held now{bytes_held(), 0};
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

// Puts `added` into the record, in place of the block at `replaced` unless
// that is 0 (*removed then gets that block). False when the block to
// replace is no longer recorded (another thread released it), when the
// record cannot grow for want of memory, or when the limit has no room.
bool record(const LiveBlock& added, uintptr_t replaced, LiveBlock* removed) {
    Shard& to = shard_of(added.address);
    Shard& from = replaced ? shard_of(replaced) : to;
    const int64_t size = static_cast<int64_t>(added.size);
    enum class Outcome { done, refused, elsewhere };
    // With the locks of both shards held: the change, if `make` makes room
    // for it once the replaced block's bytes are gone.
    auto change = [&](auto make) {
        if (replaced && !from.blocks.find(replaced, removed)) return Outcome::refused;
        if (!to.blocks.reserve()) return Outcome::refused;
        const int64_t freed = replaced ? static_cast<int64_t>(removed->size) : 0;
        const Room room = make(freed);
        if (room != Room::made) return room == Room::over_limit ? Outcome::refused : Outcome::elsewhere;
        if (replaced) {
            from.blocks.remove(replaced, removed);
            from.bytes -= freed;
        }
        to.blocks.insert(added);
        to.bytes += size;
        if (replaced && !counted.on.load(std::memory_order_relaxed)) give_back_spare(from, freed);
        from.publish_spare();
        to.publish_spare();
        return Outcome::done;
    };
    bool calm_run = false;
    auto in_shards = [&](int64_t freed) {
        Room room = Room::elsewhere;
        if (counted.on.load(std::memory_order_relaxed))
            calm_run = count(size - freed, &room);
        else if (make_room(to, size, from, freed))
            room = Room::made;
        return room;
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        Outcome outcome;
        {
            TwoShards locks(from, to);
            outcome = change(in_shards);
        }
        if (calm_run) end_counting();
        if (outcome != Outcome::elsewhere) return outcome == Outcome::done;
        if (attempt == 0 && !gather_spare(to, size)) break;
    }
    AllShards all;
    return change([&](int64_t freed) { return make_room_exactly(to, size, from, freed); }) == Outcome::done;
}

void* allocate(size_t size, size_t alignment, bool zeroed) {
    LiveBlock block;
    if (!take_memory(size, alignment, &block)) return nullptr;
    if (!record(block, 0, nullptr)) {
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
    bool calm_run = false;
    {
        Shard& shard = shard_of(key);
        std::lock_guard<ForkSafeMutex> guard(shard.lock);
        if (!shard.blocks.remove(key, &block)) return false;
        shard.bytes -= static_cast<int64_t>(block.size);
        if (counted.on.load(std::memory_order_relaxed)) {
            Room room;
            calm_run = count(-static_cast<int64_t>(block.size), &room);
        } else {
            give_back_spare(shard, static_cast<int64_t>(block.size));
        }
        shard.publish_spare();
    }
    if (calm_run) end_counting();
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
    if (!record(new_block, old_block.address, &old_block)) {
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
    const int64_t total = bytes_held();
    if (static_cast<size_t>(total) > limit) return WOX_MEM_LIMIT_REFUSED;
    bounds.limit = limit;
    reclaim_allowances(total);
    return WOX_MEM_LIMIT_SET;
}

// Mode 0: the peak; mode 1: the same, and from now on it counts from the
// bytes held (with no change of them under way).
int64_t peak(int mode) {
    if (mode == 0) return bounds.peak.load(std::memory_order_relaxed);
    AllShards all;
    const int64_t total = bytes_held();
    const int64_t before = bounds.peak.exchange(total, std::memory_order_relaxed);
    reclaim_allowances(total);
    return before;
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
// The by-reference forms: a null pointer where a value belongs allocates
// nothing, frees nothing and changes no setting.
WOX_EXPORT void* WOX_MALLOC(const size_t* size, const int* alignment) {
    if (!size || !alignment) return nullptr;
    return allocate(*size, alignment_of(*alignment), false);
}

// Null when count times size does not fit in 64 bits.
WOX_EXPORT void* WOX_calloc(size_t count, size_t size, int alignment) {
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes)) return nullptr;
    return allocate(bytes, alignment_of(alignment), true);
}
WOX_EXPORT void* WOX_CALLOC(const size_t* count, const size_t* size, const int* alignment) {
    if (!count || !size || !alignment) return nullptr;
    return WOX_calloc(*count, *size, *alignment);
}

WOX_EXPORT void* WOX_realloc(void* address, size_t size) { return reallocate(address, size); }
WOX_EXPORT void* WOX_REALLOC(void* const* address, const size_t* size) {
    return address && size ? reallocate(*address, *size) : nullptr;
}

WOX_EXPORT void WOX_free(void* address) { free_any(address); }
WOX_EXPORT void WOX_FREE(void* const* address) {
    if (address) free_any(*address);
}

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
WOX_EXPORT int64_t WOX_PEAK_MEM_USAGE(const int* mode) { return mode ? WOX_Peak_Mem_Usage(*mode) : -1; }

WOX_EXPORT int WOX_Set_Memory_Limit(int type, size_t limit) { return set_memory_limit(type, limit); }
WOX_EXPORT int WOX_SET_MEMORY_LIMIT(const int* type, const size_t* limit) {
    return type && limit ? set_memory_limit(*type, *limit) : WOX_MEM_LIMIT_REFUSED;
}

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
