/* The pool of call-time entries (call_time_lookup.h), for the assembly and
 * C++ alike: how many, and how far apart. */
#ifndef WOX_CALL_TIME_ENTRIES_H
#define WOX_CALL_TIME_ENTRIES_H

#define WOX_CALL_TIME_ENTRIES 256
#define WOX_CALL_TIME_ENTRY_SIZE 16

#endif
