// Threading and interface layer codes: setters, queries, environment words.
// Every writer of the two codes is in this file.
#include <cstdlib>
#include <cstring>

#include "dynamic_loader.h"
#include "loader_internal.h"

std::atomic<int> wox_threading{-1};
std::atomic<int> wox_interface{-1};

static_assert(sizeof(std::atomic<int>) == 4 && std::atomic<int>::is_always_lock_free,
              "the layer codes are read as plain 32-bit words");

namespace wox {

namespace {

// Fixes a code that is still -1. Setters, the loader and the cluster rule
// may race (a setter during another thread's first load): exactly one of
// them wins, and every other learns the code that won. Returns the code in
// force afterwards.
int fix_once(std::atomic<int>& code, int value) {
    int expected = -1;
    if (code.compare_exchange_strong(expected, value)) return value;
    return expected;
}

bool is_word_break(char c) { return c == ' ' || c == '"' || c == '\''; }

bool names_ilp64(const char* word) { return std::strcmp(word, "ILP64") == 0 || std::strcmp(word, "ilp64") == 0; }

bool runtime_already_loaded(const char* name) {
    // RTLD_NOLOAD hands back a handle only for a library already present.
    void* handle = wox_process::dynamic_loader::open(name, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return false;
    wox_process::dynamic_loader::close(handle);  // drops only the reference this probe added
    return true;
}

// The layer of a threading runtime the process has loaded already, else the
// product's own; why, for the decision trace.
int default_threading_layer(const char** origin) {
    if (runtime_already_loaded("libgomp.so") || runtime_already_loaded("libgomp.so.1")) {
        *origin = "the default, libgomp being loaded already";
        return 3;
    }
    if (runtime_already_loaded("libpgmp.so")) {
        *origin = "the default, libpgmp.so being loaded already";
        return 2;
    }
    *origin = "the default";
    return 0;
}

struct ThreadingWord {
    const char* word;
    int code;
};
constexpr ThreadingWord kThreadingWords[] = {
    {"SEQUENTIAL", 1}, {"sequential", 1}, {"SEQ", 1}, {"seq", 1}, {"PGI", 2},
    {"pgi", 2},        {"GNU", 3},        {"gnu", 3}, {"KSU", 4}, {"ksu", 4},
};

}  // namespace

size_t wox_sdl_env_word(const char* name, char (&buffer)[kEnvWordSize]) {
    buffer[0] = '\0';
    const char* value = std::getenv(name);
    if (!value) return 0;
    size_t length = wox_serv_strnlen_s(value, kPathSize);
    if (length == 0 || length >= kEnvWordSize) return 0;
    const char* start = value;
    while (*start && is_word_break(*start)) ++start;
    const char* end = start;
    while (*end && !is_word_break(*end)) ++end;
    size_t word_length = static_cast<size_t>(end - start);
    if (word_length == 0) return 0;
    wox_serv_memcpy_s(buffer, kEnvWordSize, start, word_length);
    buffer[word_length] = '\0';
    return word_length;
}

int wox_sdl_choose_threading_layer(const char** origin) {
    const char* why = "as the program set it before the first call";
    int chosen = wox_threading.load();
    if (chosen == -1) {
        char word[kEnvWordSize];
        size_t length = wox_sdl_env_word("WOX_THREADING_LAYER", word);
        const char* rule = nullptr;
        int code = default_threading_layer(&rule);
        if (length != 0) {
            for (const ThreadingWord& candidate : kThreadingWords) {
                if (std::strcmp(word, candidate.word) == 0) {
                    code = candidate.code;
                    rule = "as WOX_THREADING_LAYER asks";
                    break;
                }
            }
        }
        chosen = fix_once(wox_threading, code);
        if (chosen == code) why = rule;
    }
    // A setter's code outside 0 to 4 becomes the product's own layer.
    while (static_cast<unsigned>(chosen) > 4u) {
        why = "the product's own, for a code the program set outside 0 to 4";
        if (wox_threading.compare_exchange_weak(chosen, 0)) chosen = 0;
    }
    if (origin) *origin = why;
    return chosen;
}

int wox_sdl_interface_layer(const char** origin) {
    char word[kEnvWordSize];
    if (wox_interface.load() != -1) {
        *origin = "as fixed before the first call";
    } else if (wox_sdl_env_word("WOX_INTERFACE_LAYER", word) != 0) {
        *origin = "as WOX_INTERFACE_LAYER reads";
    } else {
        *origin = "the default";
    }
    return wox_determine_interface_layer();
}

void wox_fix_interface_layer_for_cluster() {
    if (wox_interface.load() != -1) return;
    char word[kEnvWordSize];
    wox_sdl_env_word("WOX_INTERFACE_LAYER", word);
    fix_once(wox_interface, names_ilp64(word) ? 1 : 0);
}

}  // namespace wox

extern "C" {

// -1 leaves the choice open; any other code is taken as it is and checked
// when the loader uses it.
WOX_API int WOX_Set_Threading_Layer(int code) { return wox::fix_once(wox_threading, code); }

WOX_API int wox_set_threading_layer(const int* code) { return WOX_Set_Threading_Layer(*code); }

WOX_API int WOX_Set_Interface_Layer(int code) {
    // Refused: -1 while nothing is chosen, else the code in force.
    if (code & ~3) return wox_interface.load();
    return wox::fix_once(wox_interface, code);
}

WOX_API int wox_set_interface_layer(const int* code) { return WOX_Set_Interface_Layer(*code); }

WOX_API int wox_sdl_get_threading_layer(void) { return wox_threading.load(); }

WOX_API int wox_determine_interface_layer(void) {
    const int fixed = wox_interface.load();
    if (fixed != -1) return fixed;
    char word[wox::kEnvWordSize];
    int code = 0;
    if (wox::wox_sdl_env_word("WOX_INTERFACE_LAYER", word) != 0) {
        char* saved = nullptr;
        for (char* field = strtok_r(word, ",", &saved); field; field = strtok_r(nullptr, ",", &saved)) {
            if (wox::names_ilp64(field)) code |= 1;
            if (std::strcmp(field, "GNU") == 0 || std::strcmp(field, "gnu") == 0) code |= 2;
        }
    }
    return wox::fix_once(wox_interface, code);
}

}  // extern "C"
