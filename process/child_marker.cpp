/*
 * Sets up at load the word that tells a forked child its repair has not run: a private page the
 * kernel zeroes in each child, holding 1 here, else a static word holding the process id.
 * this_process_marker pairs the word in use with its repaired value.
 */
#include "child_marker.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

#ifndef MADV_WIPEONFORK
#define MADV_WIPEONFORK 18  // Linux 4.14
#endif

namespace wox_process {

namespace {

struct MarkerPage {
    std::atomic<int64_t> word{0};
};
std::atomic<MarkerPage*> wiped_page{nullptr};
MarkerPage process_id_marker;
size_t wiped_page_size = 0;

// Before any other constructor of the library: a lock may test the marker.
__attribute__((constructor(101))) void place_marker() {
    process_id_marker.word.store(getpid(), std::memory_order_relaxed);
    const size_t page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* page = mmap(nullptr, page_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;
    if (madvise(page, page_size, MADV_WIPEONFORK) != 0) {
        munmap(page, page_size);
        return;
    }
    auto* marker = ::new (page) MarkerPage;
    marker->word.store(1, std::memory_order_relaxed);
    wiped_page_size = page_size;
    // The release store pairs with the acquire load in this_process_marker, so a reader finds the
    // word already set to 1.
    wiped_page.store(marker, std::memory_order_release);
}

// A library opened with dlopen may be closed again.
__attribute__((destructor)) void remove_marker() {
    if (MarkerPage* page = wiped_page.exchange(nullptr)) munmap(page, wiped_page_size);
}

}  // namespace

RepairMarker this_process_marker() {
    if (MarkerPage* page = wiped_page.load(std::memory_order_acquire)) return {page->word, 1};
    // A child still holds its parent's id here, which differs from its own getpid().
    return {process_id_marker.word, static_cast<int64_t>(getpid())};
}

}  // namespace wox_process
