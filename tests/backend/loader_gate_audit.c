/* An audit module (LD_AUDIT) that holds the dynamic loader in the middle of
 * an open: when it maps a library whose path ends in
 * WOX_TEST_LOADER_GATE_FILE, it waits at the gate (gate.h) named by
 * WOX_TEST_LOADER_GATE. The loader's record then says that objects are
 * being added, as it does for a fork that stops a thread inside dlopen. */
#define _GNU_SOURCE
#include <link.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "gate.h"

unsigned int la_version(unsigned int version) { return version; }

unsigned int la_objopen(struct link_map* map, Lmid_t namespace_id, uintptr_t* cookie) {
    (void)namespace_id;
    (void)cookie;
    const char* gate = getenv("WOX_TEST_LOADER_GATE");
    const char* file = getenv("WOX_TEST_LOADER_GATE_FILE");
    if (!gate || !*gate || !file || !*file || !map->l_name) return 0;
    size_t name = strlen(map->l_name), suffix = strlen(file);
    if (name >= suffix && strcmp(map->l_name + name - suffix, file) == 0) wait_at_gate(gate);
    return 0;
}
