// The loaded objects at one moment, copied in one short walk of the dynamic
// loader's list and read afterwards only while they cannot be unmapped.
//
// A walk holds the loader's lock on its list of objects, which a fork can
// leave held in the child for ever: the walk only copies each object's
// name, soname, load address, program headers and dynamic section, into
// memory allocated before it, and calls nothing else. An object is then
// read through read(), which holds it open first (dlopen RTLD_NOLOAD of its
// name, checked to be the same object) unless it cannot be closed: one
// loaded with the program, or one the caller holds open itself. An object
// that no longer opens was closed meanwhile and is not read. The holds end
// with the snapshot.
#pragma once

#include <cstdint>

#include "elf_object.h"

namespace wox_backend {

class ObjectSnapshot {
   public:
    ObjectSnapshot() = default;
    ObjectSnapshot(const ObjectSnapshot&) = delete;
    ObjectSnapshot& operator=(const ObjectSnapshot&) = delete;
    ~ObjectSnapshot();

    // Copies the objects loaded now, once per snapshot, in the loader's
    // order: the program, the libraries loaded with it, then each library
    // opened later followed by those it brought in. False when memory runs
    // out.
    bool take();

    int count() const { return count_; }
    // Copies, valid while the snapshot lives.
    const char* name(int index) const { return entries_[index].name; }
    const char* soname(int index) const { return entries_[index].soname; }
    // The last of the objects loaded with the program, which the loader
    // never unloads.
    int loaded_with_program() const { return loaded_with_program_; }

    // The object, held open first where it could be closed; null when it
    // was closed since the copy.
    const ElfObject* read(int index);
    // Marks an object the caller holds open (the provider's own): read
    // without a hold of its own.
    void held_by_caller(int index);
    // Keeps the object's hold for the life of the process; false when
    // read() did not hold it.
    bool keep_for_good(int index);

    // The index of this object, or -1.
    int index_of(const ElfObject& object) const;
    // The object whose segments span `address`, or -1.
    int holding(uintptr_t address) const;
    // Whether the object answers to a name a library needs, as the loader
    // matches an object already loaded: by soname or the name it was
    // loaded by.
    bool answers_to(int index, const char* needed) const;
    // The first object answering to `needed`, or -1. A library loaded under
    // two names (the entry library as libblas.so.3 and liblapack.so.3)
    // answers to the second name only in the loader's private records, but
    // a walk in the loader's order meets it under the first one first.
    int needed(const char* name) const;

    // Visits, breadth first as the loader orders a lookup scope, the
    // objects reached from `root` through the libraries each needs, each
    // once, while follow(index) admits them (called before the object is
    // read); stops when visit(index) returns false. Objects closed since
    // the copy are passed over.
    template <class Follow, class Visit>
    void walk_needed(int root, Follow follow, Visit visit) {
        for (int i = 0; i < count_; ++i) seen_[i] = 0;
        int head = 0, tail = 0;
        queue_[tail++] = root;
        seen_[root] = 1;
        while (head < tail) {
            const int index = queue_[head++];
            const ElfObject* object = read(index);
            if (!object) continue;
            if (!visit(index)) return;
            object->for_each_needed([&](const char* name) {
                const int next = needed(name);
                if (next < 0 || seen_[next] || !follow(next)) return;
                seen_[next] = 1;
                queue_[tail++] = next;
            });
        }
    }

   private:
    enum class State : uint8_t { unread, readable, closed };
    struct Entry {
        ElfObject object;  // its addresses read only once readable
        const char* name;
        const char* soname;
        void* hold;
        State state;
    };
    struct Span {
        uintptr_t begin, end;
        int index;
    };

    bool reserve(int objects, size_t text_bytes);
    static int copy_one(dl_phdr_info* info, size_t size, void* data);
    char* copy_text(const char* text);
    void find_loaded_with_program();

    Entry* entries_ = nullptr;
    Span* spans_ = nullptr;
    int* queue_ = nullptr;
    uint8_t* seen_ = nullptr;
    char* text_ = nullptr;
    size_t text_used_ = 0, text_capacity_ = 0;
    int count_ = 0, capacity_ = 0;
    bool full_ = false;
    int loaded_with_program_ = 0;
};

}  // namespace wox_backend
