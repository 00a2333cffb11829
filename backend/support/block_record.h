// The record of the back end's live blocks in one shard: an open-addressing
// table keyed by address (linear probing, at most half full, grown by
// moving into one twice the size), and the number of blocks it holds. Not
// locked itself: its owner holds the shard's lock around every use.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace wox_backend {

struct LiveBlock {
    uintptr_t address;  // 0 in a free slot
    size_t size;
    uint32_t alignment;
    uint32_t offset;  // the bytes before it in its C library allocation
};

class BlockRecord {
   public:
    // Makes room for one more block: false when the table would have to
    // grow and there is no memory.
    bool reserve() {
        return 2 * (count_ + 1) <= capacity_ || move_to(capacity_ ? 2 * capacity_ : kSmallestCapacity);
    }

    // After reserve().
    void insert(const LiveBlock& block) {
        place(block);
        ++count_;
    }

    bool find(uintptr_t address, LiveBlock* block) const {
        const size_t slot = slot_of(address);
        if (slot == kAbsent) return false;
        *block = slots_[slot];
        return true;
    }

    // Takes a block out, closing the gap so that no probe sequence breaks.
    bool remove(uintptr_t address, LiveBlock* block) {
        size_t hole = slot_of(address);
        if (hole == kAbsent) return false;
        *block = slots_[hole];
        const size_t mask = capacity_ - 1;
        for (size_t next = (hole + 1) & mask; slots_[next].address; next = (next + 1) & mask) {
            const size_t home = home_of(slots_[next].address);
            // Moves back unless its home lies in (hole, next], cyclically.
            const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
            if (stays) continue;
            slots_[hole] = slots_[next];
            hole = next;
        }
        slots_[hole] = LiveBlock{};
        --count_;
        return true;
    }

    // The smallest table that holds the live blocks; none while none is.
    void shrink_to_fit() {
        if (count_ == 0) {
            std::free(slots_);
            slots_ = nullptr;
            capacity_ = 0;
            return;
        }
        size_t fitting = kSmallestCapacity;
        while (2 * count_ > fitting) fitting *= 2;
        if (fitting < capacity_) move_to(fitting);
    }

    int64_t count() const { return static_cast<int64_t>(count_); }

   private:
    static constexpr size_t kSmallestCapacity = 64;
    static constexpr size_t kAbsent = SIZE_MAX;

    size_t home_of(uintptr_t address) const {
        uint64_t hash = address >> 4;  // blocks are 16-byte aligned
        hash ^= hash >> 33;
        hash *= 0xff51afd7ed558ccdull;
        hash ^= hash >> 33;
        return static_cast<size_t>(hash) & (capacity_ - 1);
    }

    size_t slot_of(uintptr_t address) const {
        if (capacity_ == 0 || address == 0) return kAbsent;
        for (size_t slot = home_of(address);; slot = (slot + 1) & (capacity_ - 1)) {
            if (slots_[slot].address == address) return slot;
            if (slots_[slot].address == 0) return kAbsent;
        }
    }

    void place(const LiveBlock& block) {
        size_t slot = home_of(block.address);
        while (slots_[slot].address) slot = (slot + 1) & (capacity_ - 1);
        slots_[slot] = block;
    }

    bool move_to(size_t capacity) {
        auto* grown = static_cast<LiveBlock*>(std::calloc(capacity, sizeof(LiveBlock)));
        if (!grown) return false;
        LiveBlock* old = slots_;
        const size_t old_capacity = capacity_;
        slots_ = grown;
        capacity_ = capacity;
        for (size_t slot = 0; slot < old_capacity; ++slot)
            if (old[slot].address) place(old[slot]);
        std::free(old);
        return true;
    }

    LiveBlock* slots_ = nullptr;
    size_t capacity_ = 0;  // a power of two, or 0
    size_t count_ = 0;
};

}  // namespace wox_backend
