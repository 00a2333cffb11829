/* For the programs built against an installed library: whether an entry
 * they called is defined in the installed file the test names, not in the
 * build tree's library. Prints the finding; 0 when it is, 1 when not. */
#ifndef WOX_INSTALL_DEFINED_IN_H
#define WOX_INSTALL_DEFINED_IN_H

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int defined_in_installed(const char* name, void* entry, const char* installed_path) {
    Dl_info info;
    char entry_file[PATH_MAX], installed[PATH_MAX];
    if (!dladdr(entry, &info) || !info.dli_fname || !realpath(info.dli_fname, entry_file) ||
        !realpath(installed_path, installed)) {
        printf("cannot locate the file of %s\n", name);
        return 1;
    }
    const int from_installed = strcmp(entry_file, installed) == 0;
    printf("%s defined in %s  %s\n", name, entry_file, from_installed ? "ok" : "WRONG FILE");
    return !from_installed;
}

#endif
