// The dynamic loader's mark of a thread that uses the global scope, as a
// forked child's thread may inherit it.
//
// The C library marks a thread while it looks a symbol up in the global
// scope (a lazy binding, a dlsym of RTLD_DEFAULT) with a word of the
// thread's control block. An open that grows the global scope, and a close
// that frees a scope, first wait, holding the loader's lock, until every
// other marked thread has cleared its mark, which only that thread does, as
// its lookup ends. fork keeps the parent's thread stacks, control blocks
// included, for the child's new threads without clearing the mark: a child
// thread made on the stack of a thread that was inside a lookup at the fork
// starts marked, and an open that waits for it waits until that thread
// makes a lookup of its own. If that thread waits for one of the libraries'
// locks instead, held by the thread inside that open, neither ever goes on.
//
// So a thread of a forked child clears its own mark before it waits for a
// lock of the libraries and before it calls the dynamic loader: the
// libraries' code runs inside no lookup, so a mark it carries there was
// left by the parent's thread. It also wakes an open that waits for it,
// even where its mark was clear: a lazy binding of its own since the open
// began to wait has overwritten the open's request to be woken.
//
// The mark is no interface of the C library. Where it is not found as
// expected (the C library's version, the control block's pointers to
// itself, a value the mark takes), nothing is touched: the open then waits
// as it would without this library.
#pragma once

namespace wox_process {

// This process is a forked child: called by the child's repair after a fork.
void note_forked_child();

// In a forked child: clears the calling thread's mark, left from the
// parent, and wakes an open that waits for it. Elsewhere nothing.
void clear_inherited_global_scope_flag();

}  // namespace wox_process
