// Numbered-message service: the built-in message table, the optional message
// catalog that may replace its texts, and the four exported print and lookup
// functions.
#include <nl_types.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "msg_table.h"
#include "wox_rt_service.h"

namespace {

// The table must list every number once, in order; the array bound alone
// would silently zero-fill missing entries.
consteval bool table_is_complete_and_in_order() {
    constexpr int numbers[] = {
#define WOX_MSG(number, kind, text) number,
#include "msg_table.inc"
#undef WOX_MSG
    };
    if (sizeof numbers / sizeof numbers[0] != WOX_MSG_COUNT) return false;
    for (int index = 0; index < WOX_MSG_COUNT; ++index)
        if (numbers[index] != index) return false;
    return true;
}
static_assert(table_is_complete_and_in_order(),
              "msg_table.inc must number its WOX_MSG_COUNT entries 0, 1, 2, ... in order");

constexpr size_t kBufferSize = 512;
constexpr int kLangBufferSize = 64;
constexpr char kCatalogName[] = "wox_msg.cat";
constexpr int kCatalogSet = 1;
const nl_catd kNoCatalog = reinterpret_cast<nl_catd>(-1);

// Process-wide catalog state, set by the first lookup.
int first_msg = 1;
int use_internal_msg = 1;
nl_catd message_catalog = kNoCatalog;

// The formatting buffers are per thread: the runtime prints under the spin
// lock, the back ends print without it, and a text that wox_serv_get_msg
// hands back stays whole until the same thread asks again.
thread_local char print_buf[kBufferSize];
thread_local char get_msg_buf[kBufferSize];

// A width or a precision: absent, '*' (taken from an argument) or digits.
struct Field {
    enum Kind : char { absent, star, digits };
    Kind kind = absent;
    int value = 0;  // of the digits, held at INT_MAX when larger
    bool operator==(const Field&) const = default;
};

// What decides which arguments a conversion reads and how much text it may
// produce: its width and precision, its length modifier and its conversion
// character.
struct Conversion {
    Field width;
    Field precision;
    char length[3] = {};
    char conversion = 0;
};

enum class ScanResult { found, end, invalid };

bool is_digit(char c) { return c >= '0' && c <= '9'; }

Field read_field(const char*& at) {
    Field field;
    if (*at == '*') {
        ++at;
        field.kind = Field::star;
    } else if (is_digit(*at)) {
        field.kind = Field::digits;
        for (; is_digit(*at); ++at)
            field.value = field.value > (INT_MAX - 9) / 10 ? INT_MAX : field.value * 10 + (*at - '0');
    }
    return field;
}

// Finds the next conversion at or after `at` and leaves `at` behind it.
// Literal "%%" is skipped; anything else this service does not accept is
// invalid, positional arguments ("%1$s") included, which the table never uses.
ScanResult next_conversion(const char*& at, Conversion& out) {
    for (;;) {
        while (*at != '\0' && *at != '%') ++at;
        if (*at == '\0') return ScanResult::end;
        ++at;
        if (*at == '%') {
            ++at;
            continue;
        }
        out = Conversion{};
        while (*at != '\0' && std::strchr("-+ #0'", *at) != nullptr) ++at;
        out.width = read_field(at);
        if (*at == '.') {
            ++at;
            out.precision = read_field(at);
            // A bare '.' is the precision 0.
            if (out.precision.kind == Field::absent) out.precision.kind = Field::digits;
        }
        int length = 0;
        if ((at[0] == 'h' && at[1] == 'h') || (at[0] == 'l' && at[1] == 'l')) {
            out.length[length++] = *at++;
            out.length[length++] = *at++;
        } else if (*at != '\0' && std::strchr("hlLjzt", *at) != nullptr) {
            out.length[length++] = *at++;
        }
        if (*at == '\0' || std::strchr("diouxXeEfFgGaAcsp", *at) == nullptr) return ScanResult::invalid;
        out.conversion = *at++;
        return ScanResult::found;
    }
}

// A catalog text may serve as a format only when it reads the same arguments
// in the same way as the table text it replaces, at the same widths and
// precisions: a catalog cannot ask for a field of a billion characters.
bool conversions_match(const char* candidate, const char* reference) {
    for (;;) {
        Conversion a, b;
        const ScanResult ra = next_conversion(candidate, a);
        const ScanResult rb = next_conversion(reference, b);
        if (ra == ScanResult::invalid || rb == ScanResult::invalid || ra != rb) return false;
        if (ra == ScanResult::end) return true;
        if (a.width != b.width || a.precision != b.precision || a.conversion != b.conversion ||
            std::strncmp(a.length, b.length, sizeof a.length) != 0)
            return false;
    }
}

// Opens the catalog through LANG; when that fails and LANG names a codeset
// ("de_DE.UTF-8"), retries once with LANG cut at the '.'.
void open_catalog_once() {
    first_msg = 0;
    message_catalog = catopen(kCatalogName, 0);
    if (message_catalog == kNoCatalog) {
        char lang[kLangBufferSize] = {};
        char cut[kLangBufferSize] = {};
        if (wox_serv_getenv("LANG", lang, kLangBufferSize) > 0) {
            wox_serv_memcpy_s(cut, kLangBufferSize - 1, lang, kLangBufferSize - 1);
            cut[kLangBufferSize - 1] = '\0';
            const size_t length = wox_serv_strnlen_s(cut, kLangBufferSize);
            char* dot = static_cast<char*>(std::memchr(cut, '.', length));
            if (dot != nullptr) {
                *dot = '\0';
                setenv("LANG", cut, 1);
                message_catalog = catopen(kCatalogName, 0);
            }
        }
    }
    if (message_catalog != kNoCatalog) use_internal_msg = 0;
}

bool is_table_number(int number) { return number >= 0 && number < WOX_MSG_COUNT; }

// The text of a nonzero message number: the catalog's when it has a safe one,
// else the table's. Numbers outside the table have an empty text.
const char* look_up_text(int number) {
    if (!is_table_number(number)) return "";
    if (first_msg == 1) open_catalog_once();
    const char* table_text = wox_msg_text(number);
    if (use_internal_msg == 1) return table_text;
    const char* catalog_text = catgets(message_catalog, kCatalogSet, number, table_text);
    if (catalog_text == nullptr || catalog_text == table_text) return table_text;
    return conversions_match(catalog_text, table_text) ? catalog_text : table_text;
}

bool selects_stderr(int to_stderr) { return to_stderr == 1 && stderr != nullptr; }

void write_text(bool to_stderr, const char* text) {
    if (to_stderr)
        wox_serv_fprintf_stderr_s("%s", text);
    else
        wox_serv_printf_s("%s", text);
}

// Formats into a 512-byte buffer. A text that does not fit is cut at the
// buffer's end, so a long message still tells its start; a rejected format
// leaves the buffer empty rather than holding an earlier message.
void format_into(char (&buffer)[kBufferSize], const char* format, va_list arguments) {
    buffer[0] = '\0';
    wox_serv_vsnprintf_s(buffer, kBufferSize, WOX_TRUNCATE, format, arguments);
}

}  // namespace

extern "C" {

WOX_API void wox_serv_print(int to_stderr, int number, int nargs, ...) {
    const bool use_stderr = selects_stderr(to_stderr);
    if (number != 0) {
        const char* text = look_up_text(number);
        va_list arguments;
        va_start(arguments, nargs);
        format_into(print_buf, text, arguments);
        va_end(arguments);
        write_text(use_stderr, print_buf);
        std::fflush(nullptr);
    }
    // The closing newline always comes from the table, never the catalog.
    write_text(use_stderr, wox_msg_text(0));
    std::fflush(nullptr);
}

WOX_API const char* wox_serv_get_msg(int number, int nargs, ...) {
    const char* text = number == 0 ? "" : look_up_text(number);
    if (nargs < 1) return text;
    va_list arguments;
    va_start(arguments, nargs);
    format_into(get_msg_buf, text, arguments);
    va_end(arguments);
    return get_msg_buf;
}

WOX_API void wox_serv_format_print(int to_stderr, const char* format, int nargs, ...) {
    if (nargs < 1) return;
    va_list arguments;
    va_start(arguments, nargs);
    format_into(print_buf, format, arguments);
    va_end(arguments);
    write_text(selects_stderr(to_stderr), print_buf);
    std::fflush(nullptr);
}

WOX_API void wox_serv_file_format_print(FILE* file, const char* format, int nargs, ...) {
    if (nargs < 1 || file == nullptr) return;
    va_list arguments;
    va_start(arguments, nargs);
    format_into(print_buf, format, arguments);
    va_end(arguments);
    wox_serv_fprintf_s(file, "%s", print_buf);
}

}  // extern "C"
