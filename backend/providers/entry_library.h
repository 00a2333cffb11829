// The entry library's services the back end uses: its messages, its exit
// service and its interface layer, handed over by the entry library that
// loaded the core (and handed over anew by a copy opened again after the
// program closed the first). The back end has no link to the entry library:
// a lookup of a back-end name in the back end's libraries would then find
// the entry library's own exports, and an entry would call itself.
#pragma once

namespace wox_backend::entry {

// Message `number` with one text argument, on standard output.
void print(int number, const char* argument);
// The exit service: the program's exit handler, or the end of the process.
int exit_service(int code);
// The interface layer in force (0 to 3).
int interface_layer();
// The environment mode (above 0: only a few variables are read), and its
// setter; 0, and nothing set, where no entry library is loaded.
int environment_mode();
void set_environment_mode(int mode);

}  // namespace wox_backend::entry
