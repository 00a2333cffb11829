// Routines found when they are called. A provider's call of a routine that
// a module ahead of it defines (a plugin's xerbla_) is not bound to that
// module, which the program may close: it is bound to an entry of the back
// end that, at each call, finds the definition as the loader's precedence
// gives it among the objects loaded then (lookup_scope.h), and falls back
// to the provider's own when no object ahead defines it. Errors are rare:
// the walk a call makes then costs nothing that matters.
//
// The entries are a fixed pool (call_time_entries.S): entry k passes every
// argument register and stack word through unchanged to a common path that
// asks call_time_target() for routine k, then jumps there. The lookup's
// holds of the objects it read end before the jump, so that a routine
// that never returns (a handler that leaves xerbla_ by longjmp, as R's
// error() does) leaves no hold or memory behind: the program must not
// close a module while another thread calls into it, as with any library.
#pragma once

#include "lookup_scope.h"

namespace wox_backend {

struct CallTimeRoutine {
    const char* name;  // in the provider's string table, which stays loaded
    void* fallback;    // the provider set's own definition
    WidthTest width;   // the provider set's
};

// The entry for the routine: one made before for the same routine of the
// same set, else a new one; null when the pool is used up. Called under the
// provider lock, before any binding leads to the entry.
void* call_time_entry(const CallTimeRoutine& routine);

}  // namespace wox_backend
