// Threading and interface layer codes: setters, queries, environment words.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "wox_internal.h"

namespace wox {

// -1 means no layer chosen yet. Once a setter or the chooser stores a code, later setter calls
// keep it and hand it back.
int wox_threading = -1;
int wox_interface = -1;

namespace {

bool is_word_break(char c) { return c == ' ' || c == '"' || c == '\''; }

bool runtime_already_loaded(const char* name) {
    // RTLD_NOLOAD hands back a handle only for a library already present.
    void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) {
        // Reading the message clears it, so a later dlerror call does not report this probe's
        // failure.
        dlerror();
        return false;
    }
    dlclose(handle);  // drops only the reference this probe added
    return true;
}

int default_threading_layer() {
    // The GNU runtime wins over the other when both are loaded; with neither, code 0.
    if (runtime_already_loaded("libgomp.so") || runtime_already_loaded("libgomp.so.1")) return 3;
    if (runtime_already_loaded("libpgmp.so")) return 2;
    return 0;
}

struct ThreadingWord {
    const char* word;
    int code;
};
// Only the exact upper- or lower-case spelling matches: "Gnu" matches nothing and leaves the
// default code.
constexpr ThreadingWord kThreadingWords[] = {
    {"SEQUENTIAL", 1}, {"sequential", 1}, {"SEQ", 1}, {"seq", 1}, {"PGI", 2},
    {"pgi", 2},        {"GNU", 3},        {"gnu", 3}, {"KSU", 4}, {"ksu", 4},
};

}  // namespace

// Gives the first word, skipping leading spaces and quotes and stopping at the next one: ` "gnu"
// x` gives "gnu" and 3. A missing value, an empty one, or one of kEnvWordSize characters or more
// gives 0 and an empty buffer. A word is shorter than the whole value, so the terminator fits.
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

int wox_sdl_choose_threading_layer() {
    if (wox_threading == -1) {
        char word[kEnvWordSize];
        size_t length = wox_sdl_env_word("WOX_THREADING_LAYER", word);
        int code = default_threading_layer();
        if (length != 0) {
            for (const ThreadingWord& candidate : kThreadingWords) {
                if (std::strcmp(word, candidate.word) == 0) {
                    code = candidate.code;
                    break;
                }
            }
        }
        wox_threading = code;
    }
    // Any code outside 0 to 4 becomes 0, a negative one too through the unsigned cast: a stored -2
    // reads as 4294967294.
    if (static_cast<unsigned>(wox_threading) > 4u) wox_threading = 0;
    return wox_threading;
}

}  // namespace wox

using wox::wox_interface;
using wox::wox_threading;

extern "C" {

WOX_API int WOX_Set_Threading_Layer(int code) {
    if (wox_threading != -1) return wox_threading;
    wox_threading = code;
    return code;
}

WOX_API int wox_set_threading_layer(const int* code) { return WOX_Set_Threading_Layer(*code); }

WOX_API int WOX_Set_Interface_Layer(int code) {
    if (wox_interface != -1) return wox_interface;
    // Codes with bits above the low two are refused; the current code, -1 when none is set, is
    // returned.
    if (code & ~3) return wox_interface;
    wox_interface = code;
    return code;
}

WOX_API int wox_set_interface_layer(const int* code) { return WOX_Set_Interface_Layer(*code); }

// Chooses nothing: -1 until a setter or the chooser has run.
WOX_API int wox_sdl_get_threading_layer(void) { return wox_threading; }

WOX_API int wox_determine_interface_layer(void) {
    if (wox_interface != -1) return wox_interface;
    char word[wox::kEnvWordSize];
    int code = 0;
    // Spaces end the word, so "ILP64, GNU" yields only "ILP64," and code 1, while "ilp64,gnu"
    // yields 3.
    if (wox::wox_sdl_env_word("WOX_INTERFACE_LAYER", word) != 0) {
        char* saved = nullptr;
        for (char* field = strtok_r(word, ",", &saved); field; field = strtok_r(nullptr, ",", &saved)) {
            if (std::strcmp(field, "ILP64") == 0 || std::strcmp(field, "ilp64") == 0) code |= 1;
            if (std::strcmp(field, "GNU") == 0 || std::strcmp(field, "gnu") == 0) code |= 2;
        }
    }
    wox_interface = code;
    return code;
}

}  // extern "C"
