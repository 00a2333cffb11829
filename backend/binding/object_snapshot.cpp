#include "object_snapshot.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "dynamic_loader.h"

namespace wox_backend {

namespace {

namespace dynamic_loader = wox_process::dynamic_loader;

const char* file_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Room for a few objects other threads load between the count and the copy,
// and for their names.
constexpr int kSpareObjects = 16;
constexpr size_t kTextPerObject = 160;

}  // namespace

ObjectSnapshot::~ObjectSnapshot() {
    for (int i = 0; i < count_; ++i)
        if (entries_[i].hold) dynamic_loader::close(entries_[i].hold);
    std::free(entries_);
    std::free(text_);
}

bool ObjectSnapshot::reserve(int objects, size_t text_bytes) {
    if (objects > capacity_) {
        std::free(entries_);
        // One block: the entries, the spans, the walk's queue and marks.
        const size_t bytes = (sizeof(Entry) + sizeof(Span) + sizeof(int) + 1) * static_cast<size_t>(objects);
        entries_ = static_cast<Entry*>(std::malloc(bytes));
        capacity_ = entries_ ? objects : 0;
        if (!entries_) return false;
        spans_ = reinterpret_cast<Span*>(entries_ + objects);
        queue_ = reinterpret_cast<int*>(spans_ + objects);
        seen_ = reinterpret_cast<uint8_t*>(queue_ + objects);
    }
    if (text_bytes > text_capacity_) {
        std::free(text_);
        text_ = static_cast<char*>(std::malloc(text_bytes));
        text_capacity_ = text_ ? text_bytes : 0;
        if (!text_) return false;
    }
    return true;
}

// Copies a text into the room reserved; null when it does not fit.
char* ObjectSnapshot::copy_text(const char* text) {
    const size_t length = std::strlen(text) + 1;
    if (text_capacity_ - text_used_ < length) return nullptr;
    char* copy = text_ + text_used_;
    std::memcpy(copy, text, length);
    text_used_ += length;
    return copy;
}

// Runs inside the walk, with the loader's list locked: copies only, into
// the room reserved; stops the walk when that is full.
int ObjectSnapshot::copy_one(dl_phdr_info* info, size_t, void* data) {
    ObjectSnapshot& self = *static_cast<ObjectSnapshot*>(data);
    char* name = self.count_ < self.capacity_ ? self.copy_text(info->dlpi_name ? info->dlpi_name : "") : nullptr;
    if (!name) {
        self.full_ = true;
        return 1;
    }
    dl_phdr_info copied = *info;
    copied.dlpi_name = name;
    Entry& entry = *new (&self.entries_[self.count_]) Entry{ElfObject::from(copied), name, "", nullptr, State::unread};
    entry.soname = self.copy_text(entry.object.soname());
    if (!entry.soname) {
        self.full_ = true;
        return 1;
    }
    ++self.count_;
    return 0;
}

bool ObjectSnapshot::take() {
    int loaded = 0;
    dynamic_loader::walk(
        [](dl_phdr_info*, size_t, void* data) {
            ++*static_cast<int*>(data);
            return 0;
        },
        &loaded);
    int objects = loaded + kSpareObjects;
    size_t text = kTextPerObject * static_cast<size_t>(objects);
    for (;;) {
        if (!reserve(objects, text)) return false;
        count_ = 0;
        text_used_ = 0;
        full_ = false;
        dynamic_loader::walk(copy_one, this);
        if (!full_) break;
        if (count_ == capacity_) {
            objects = 2 * capacity_;
        } else {
            text = 2 * text_capacity_;
        }
    }
    for (int i = 0; i < count_; ++i)
        spans_[i] = {entries_[i].object.extent_begin(), entries_[i].object.extent_end(), i};
    std::qsort(spans_, count_, sizeof(Span), [](const void* a, const void* b) {
        uintptr_t left = static_cast<const Span*>(a)->begin, right = static_cast<const Span*>(b)->begin;
        return left < right ? -1 : left > right ? 1 : 0;
    });
    find_loaded_with_program();
    return true;
}

// The objects loaded with the program come first: the program, the
// libraries preloaded and those the program needs, directly or not. Each
// of those needs only objects loaded with it, so they are read as they are
// found, without a hold.
void ObjectSnapshot::find_loaded_with_program() {
    loaded_with_program_ = count_ > 0 ? 0 : -1;
    for (int i = 0; i <= loaded_with_program_; ++i) {
        entries_[i].state = State::readable;
        entries_[i].object.for_each_needed([&](const char* needed_name) {
            const int next = needed(needed_name);
            if (next > loaded_with_program_) loaded_with_program_ = next;
        });
    }
}

const ElfObject* ObjectSnapshot::read(int index) {
    Entry& entry = entries_[index];
    if (entry.state == State::unread) {
        entry.state = State::closed;
        void* hold = dynamic_loader::open(entry.name, RTLD_LAZY | RTLD_NOLOAD);
        const link_map* map = hold ? dynamic_loader::link_map_of(hold) : nullptr;
        // The name may now stand for another object, loaded after the
        // copied one was closed.
        if (map && map->l_addr == entry.object.base() && map->l_ld == entry.object.dynamic_section()) {
            entry.hold = hold;
            entry.state = State::readable;
        } else if (hold) {
            dynamic_loader::close(hold);
        }
    }
    return entry.state == State::readable ? &entry.object : nullptr;
}

void ObjectSnapshot::held_by_caller(int index) {
    if (entries_[index].state == State::unread) entries_[index].state = State::readable;
}

bool ObjectSnapshot::keep_for_good(int index) {
    if (!entries_[index].hold) return false;
    entries_[index].hold = nullptr;
    return true;
}

int ObjectSnapshot::index_of(const ElfObject& object) const {
    for (int i = 0; i < count_; ++i)
        if (entries_[i].object.base() == object.base() &&
            entries_[i].object.dynamic_section() == object.dynamic_section())
            return i;
    return -1;
}

int ObjectSnapshot::holding(uintptr_t address) const {
    int low = 0, high = count_;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (spans_[middle].begin <= address) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low > 0 && address < spans_[low - 1].end ? spans_[low - 1].index : -1;
}

bool ObjectSnapshot::answers_to(int index, const char* needed_name) const {
    const Entry& entry = entries_[index];
    if (std::strchr(needed_name, '/')) return std::strcmp(entry.name, needed_name) == 0;
    return std::strcmp(entry.soname, needed_name) == 0 || std::strcmp(file_name(entry.name), needed_name) == 0;
}

int ObjectSnapshot::needed(const char* name) const {
    for (int i = 0; i < count_; ++i)
        if (answers_to(i, name)) return i;
    return -1;
}

}  // namespace wox_backend
