// The entry library's services, as the entry library handed them to the
// core when it loaded it (library_services.h): reaching them calls no
// function of the dynamic loader, so that a forked child whose loader a fork
// left unusable still reports its failure and ends. A program that loaded
// the back end without the entry library gets plain messages and exit().
#include "entry_library.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "library_services.h"

namespace wox_backend::entry {

namespace {

std::atomic<const wox_entry_services*> connected{nullptr};

const wox_entry_services* connected_services() { return connected.load(std::memory_order_acquire); }

}  // namespace

void connect(const wox_entry_services* services) {
    if (services && services->size < sizeof *services) services = nullptr;
    connected.store(services, std::memory_order_release);
}

void report_library_failure(const char* reason, const char* library) {
    if (const wox_entry_services* services = connected_services()) {
        services->report_library_failure(reason, library);
        return;
    }
    std::printf("cannot load %s: %s\n", library, reason);
    std::exit(2);
}

void report_missing_routine(const char* reason, const char* name) {
    if (const wox_entry_services* services = connected_services()) {
        services->report_missing_routine(reason, name);
        return;
    }
    std::printf("no routine %s%s%s\n", name, *reason ? ": " : "", reason);
    std::exit(2);
}

int interface_layer() {
    const wox_entry_services* services = connected_services();
    return services ? services->interface_layer() : 0;
}

int environment_mode() {
    const wox_entry_services* services = connected_services();
    return services ? services->environment_mode() : 0;
}

int trace_switched_on() {
    const wox_entry_services* services = connected_services();
    return services ? (services->trace_switched_on() ? 1 : 0) : -1;
}

void set_environment_mode(int mode) {
    if (const wox_entry_services* services = connected_services())
        services->set_environment_mode(mode);
}

}  // namespace wox_backend::entry
