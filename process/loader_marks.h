// The marks of the threads inside the dynamic loader: every call of the
// loader through dynamic_loader.h makes one while it runs. A fork waits for
// the threads so marked, and a child learns from the marks whether the fork
// stopped one of them there: that leaves the child's objects half relocated
// or initialised, the loader's list half changed or its walk lock held.
#pragma once

#include <time.h>

#include "fork_wait.h"

namespace wox_process {

// Marks the calling thread as inside the dynamic loader (opening or closing
// a library, looking up, or walking the loaded objects) while it lives. A
// mark made while a fork is under way waits until the fork is over, but on
// the forking thread and inside a mark of the same thread.
class InsideDynamicLoader {
   public:
    InsideDynamicLoader();
    ~InsideDynamicLoader();
    InsideDynamicLoader(const InsideDynamicLoader&) = delete;
    InsideDynamicLoader& operator=(const InsideDynamicLoader&) = delete;

   private:
    void leave();
    int slot_;
};

// Before a fork, on the forking thread: waits for the other threads marked
// inside the loader, within the fork's wait.
void wait_for_threads_inside_the_loader(ForkWait& wait);

// In a child: whether the fork stopped a thread the child does not have
// inside the loader. Those threads' marks are forgotten.
bool forget_other_threads_marks();

// The processor-time clocks of the threads marked inside the loader, up to
// `capacity`; their count.
int loader_user_clocks(clockid_t* clocks, int capacity);

}  // namespace wox_process
