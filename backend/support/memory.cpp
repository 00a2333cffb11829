// Memory: aligned allocation, calloc, realloc and free, with statistics of
// what they hold. Every block comes from the C library's posix_memalign, so
// any free() releases it; the back end keeps a table of its blocks (size
// and alignment), from which the statistics are exact: a block counts from
// its allocation until it is released through WOX_free, WOX_realloc or
// fftw_free (the FFTW3 allocation functions of the entry library allocate
// through WOX_malloc, and programs release those arrays with fftw_free).
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "fork_safe_mutex.h"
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

// The back end's blocks: an open-addressing table keyed by address, and the
// totals it holds.
class Blocks {
   public:
    struct Block {
        void* address;
        size_t size, alignment;
    };

    // False when the table cannot grow (the block is then not kept).
    bool add(const Block& block) {
        std::lock_guard<ForkSafeMutex> guard(lock_);
        if ((used_ + 1) * 2 > capacity_ && !grow()) return false;
        Block* slot = slot_for(block.address, true);
        if (!slot->address) ++used_;
        *slot = block;
        ++count_;
        bytes_ += static_cast<int64_t>(block.size);
        if (bytes_ > peak_) peak_ = bytes_;
        return true;
    }

    // Takes a block out of the table; false when it is not one of ours.
    bool remove(void* address, Block* removed) {
        std::lock_guard<ForkSafeMutex> guard(lock_);
        Block* slot = capacity_ ? slot_for(address, false) : nullptr;
        if (!slot || slot->address != address) return false;
        *removed = *slot;
        slot->address = tombstone();
        --count_;
        bytes_ -= static_cast<int64_t>(removed->size);
        return true;
    }

    bool find(void* address, Block* found) {
        std::lock_guard<ForkSafeMutex> guard(lock_);
        Block* slot = capacity_ ? slot_for(address, false) : nullptr;
        if (!slot || slot->address != address) return false;
        *found = *slot;
        return true;
    }

    int64_t bytes(int* count) {
        std::lock_guard<ForkSafeMutex> guard(lock_);
        if (count) *count = static_cast<int>(count_);
        return bytes_;
    }

    int64_t peak(bool reset) {
        std::lock_guard<ForkSafeMutex> guard(lock_);
        int64_t peak = peak_;
        if (reset) peak_ = bytes_;
        return peak;
    }

   private:
    ForkSafeMutex lock_;
    Block* table_ = nullptr;
    size_t capacity_ = 0, used_ = 0, count_ = 0;  // used_ counts removed slots too
    int64_t bytes_ = 0, peak_ = 0;

    static void* tombstone() { return reinterpret_cast<void*>(uintptr_t{1}); }

    size_t home(void* address) const {
        uint64_t key = reinterpret_cast<uintptr_t>(address) >> 4;
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 16) & (capacity_ - 1);
    }

    // The slot holding `address`, or (for_insert) the slot it may take.
    Block* slot_for(void* address, bool for_insert) {
        Block* reusable = nullptr;
        for (size_t i = home(address), probes = 0; probes < capacity_; i = (i + 1) & (capacity_ - 1), ++probes) {
            Block* slot = &table_[i];
            if (slot->address == address) return slot;
            if (slot->address == tombstone()) {
                if (!reusable) reusable = slot;
                continue;
            }
            if (!slot->address) return for_insert && reusable ? reusable : slot;
        }
        return reusable;
    }

    bool grow() {
        size_t capacity = capacity_ ? capacity_ * 2 : 1024;
        if (count_ * 4 < capacity_) capacity = capacity_;  // mostly removed slots: rehash in place
        auto* table = static_cast<Block*>(std::calloc(capacity, sizeof(Block)));
        if (!table) return false;
        Block* old = table_;
        size_t old_capacity = capacity_;
        table_ = table, capacity_ = capacity, used_ = 0;
        for (size_t i = 0; i < old_capacity; ++i) {
            if (!old[i].address || old[i].address == tombstone()) continue;
            *slot_for(old[i].address, true) = old[i];
            ++used_;
        }
        std::free(old);
        return true;
    }
};

Blocks blocks;

void* allocate(size_t size, size_t alignment, bool zeroed) {
    void* address = nullptr;
    if (posix_memalign(&address, alignment, size ? size : 1) != 0) return nullptr;
    if (zeroed) std::memset(address, 0, size);
    if (!blocks.add({address, size, alignment})) {
        std::free(address);
        return nullptr;
    }
    return address;
}

void release(void* address) {
    if (!address) return;
    Blocks::Block block;
    blocks.remove(address, &block);
    std::free(address);
}

// A new block of `size` bytes with the block's alignment, its contents
// copied; the old block stays as it was when there is no memory.
void* reallocate(void* address, size_t size) {
    if (!address) return allocate(size, kDefaultAlignment, false);
    Blocks::Block block;
    if (!blocks.find(address, &block)) return std::realloc(address, size);  // not one of ours
    void* moved = allocate(size, block.alignment, false);
    if (!moved) return nullptr;
    std::memcpy(moved, address, block.size < size ? block.size : size);
    release(address);
    return moved;
}

// FFTW3's own release, for memory FFTW3 allocated itself.
void release_fftw(void* address, ProviderFamily family, const char* name) {
    if (!address) return;
    Blocks::Block block;
    if (blocks.remove(address, &block)) {
        std::free(address);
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

WOX_EXPORT void WOX_free(void* address) { release(address); }
WOX_EXPORT void WOX_FREE(void* const* address) { release(*address); }

// The bytes the back end's blocks hold; the number of blocks into
// *allocated_buffers (when not null).
WOX_EXPORT int64_t WOX_MEM_STAT(int* allocated_buffers) { return blocks.bytes(allocated_buffers); }

// Mode 0: the most bytes held at once since the start or the last reset;
// mode 1: the same, and the count starts again from the bytes held now;
// any other mode: -1.
WOX_EXPORT int64_t WOX_Peak_Mem_Usage(int mode) {
    if (mode != 0 && mode != 1) return -1;
    return blocks.peak(mode == 1);
}
WOX_EXPORT int64_t WOX_PEAK_MEM_USAGE(const int* mode) { return WOX_Peak_Mem_Usage(*mode); }

WOX_EXPORT void fftw_free(void* address) { release_fftw(address, fftw_double, "fftw_free"); }
WOX_EXPORT void fftwf_free(void* address) { release_fftw(address, fftw_single, "fftwf_free"); }
