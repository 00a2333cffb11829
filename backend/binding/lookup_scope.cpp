/*
 * Rebuilds from an ObjectSnapshot the objects a lookup would reach before the entry library.
 * find() must run first: it fills ahead_ and marks_ in one block. ahead_global(), closable() and
 * first_definition() then read that state. first_definition() walks ahead_ in order and skips
 * objects of the other width, each tested once.
 */
#include "lookup_scope.h"

#include <cstdlib>
#include <cstring>

namespace wox_backend {

// Only the 7-byte prefix is compared, so any soname starting libwox_ matches.
bool of_this_product(const char* soname) { return std::strncmp(soname, "libwox_", 7) == 0; }

ProviderScope::~ProviderScope() { std::free(ahead_); }

bool ProviderScope::find() {
    const int count = objects_.count();
    std::free(ahead_);
    // One block: the objects ahead, then a mark per object.
    ahead_ = static_cast<int*>(std::malloc((sizeof(int) + 1) * count + 1));
    if (!ahead_) return false;
    marks_ = reinterpret_cast<uint8_t*>(ahead_ + count);
    std::memset(marks_, 0, count);
    ahead_count_ = local_count_ = 0;
    int entry = -1;
    for (int i = 0; i < count && entry < 0; ++i)
        if (std::strcmp(objects_.soname(i), WOX_ENTRY_SONAME) == 0) entry = i;
    const int with_program = objects_.loaded_with_program();
    // With with_program 5 and entry 3, the global part is objects 0 to 2; with entry 8, it is 0 to
    // 5, followed by the module search.
    const bool entry_global = entry >= 0 && entry <= with_program;
    const int global_end = entry_global ? entry : with_program + 1;
    for (int i = 0; i < global_end; ++i) {
        if (of_this_product(objects_.soname(i))) continue;
        marks_[i] |= kAheadGlobal;
        ahead_[ahead_count_++] = i;
    }
    // Either there is no entry library or it lies in the global scope: there is no local scope to
    // add.
    if (entry < 0 || entry_global) return true;
    // The module whose opening brought the entry library in: the first
    // object after the program's that needs it, directly or through
    // libraries loaded in between (each needed under the name it was loaded
    // by). The marks of the search are gone by the next step.
    constexpr uint8_t kBringsEntry = 128;
    marks_[entry] |= kBringsEntry;
    int module = entry;
    // Scans backwards, so each candidate sees marks already set above it. With entry 9, object 8
    // needing it and object 7 needing object 8, module ends at 7.
    for (int i = entry - 1; i > with_program; --i) {
        const ElfObject* object = objects_.read(i);
        if (!object) continue;
        object->for_each_needed([&](const char* name) {
            for (int member = i + 1; member <= entry && !(marks_[i] & kBringsEntry); ++member)
                if ((marks_[member] & kBringsEntry) && objects_.answers_to(member, name)) marks_[i] |= kBringsEntry;
        });
        if (marks_[i] & kBringsEntry) module = i;
    }
    // Clears the search bit so later marks carry only the enum's flags.
    for (int i = module; i <= entry; ++i) marks_[i] &= ~kBringsEntry;
    // Breadth first from the module; visit returns false at the entry library, which ends the walk
    // there.
    objects_.walk_needed(
        module, [](int) { return true; },
        [&](int index) {
            if (index == entry) return false;
            if (!(marks_[index] & kAheadGlobal) && !of_this_product(objects_.soname(index))) {
                marks_[index] |= kAheadLocal;
                ahead_[ahead_count_++] = index;
                ++local_count_;
            }
            return true;
        });
    return true;
}

bool ProviderScope::of_other_width(int index) {
    // Caches the test in two mark bits, so the callback runs at most once per object.
    if (!(marks_[index] & kWidthKnown)) {
        marks_[index] |= kWidthKnown;
        if (width_.other_width(objects_.name(index), width_.context)) marks_[index] |= kOtherWidth;
    }
    return marks_[index] & kOtherWidth;
}

ProviderScope::Definition ProviderScope::first_definition(const SymbolName& name) {
    for (int i = 0; i < ahead_count_; ++i) {
        const int supplier = ahead_[i];
        const ElfObject* object = objects_.read(supplier);
        void* definition = object ? object->own_definition(name) : nullptr;
        if (definition && !of_other_width(supplier)) return {definition, supplier};
    }
    return {nullptr, -1};
}

}  // namespace wox_backend
