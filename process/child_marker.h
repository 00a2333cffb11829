// The child's marker: tells a forked child, at one load, that its repair
// after the fork (fork_steps.h) has not yet run. The marker lies in a page
// the kernel fills with zeros in every child (MADV_WIPEONFORK); where the
// kernel refuses that advice, it is a word that holds the process id, at
// the cost of a getpid() per test.
#pragma once

#include <atomic>
#include <cstdint>

namespace wox_process {

// The marker's word in this process and the value it holds once this
// process needs no repair (a child's repair has run, or it is no child).
// One thread at a time repairs: the word holds -repaired meanwhile.
struct RepairMarker {
    std::atomic<int64_t>& word;
    int64_t repaired;
};
RepairMarker this_process_marker();

}  // namespace wox_process
