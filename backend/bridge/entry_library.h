// The entry library's services the back end uses: its failure reports, its
// interface layer, its environment mode and its trace's switch, handed over by the entry
// library that loaded the core (library_services.h; handed over anew by a
// copy opened again after the program closed the first).
#pragma once

struct wox_entry_services;

namespace wox_backend::entry {

// The entry library's services from now on (the core's fork hooks take
// them); null: none any more.
void connect(const wox_entry_services* services);

// A failure, reported as the entry library reports its own (its messages on
// standard output, then its exit service, which ends the process unless
// the program's exit handler returns): a library that cannot be loaded,
// the reason and then the file; a routine found nowhere, the reason when
// there is one and then its name.
void report_library_failure(const char* reason, const char* library);
void report_missing_routine(const char* reason, const char* name);
// The interface layer in force (0 to 3).
int interface_layer();
// The environment mode (above 0: only a few variables are read), and its
// setter; 0, and nothing set, where no entry library is loaded.
int environment_mode();
void set_environment_mode(int mode);
// Whether the entry library's decision trace is on (1) or off (0); -1 where
// no entry library is connected.
int trace_switched_on();

}  // namespace wox_backend::entry
