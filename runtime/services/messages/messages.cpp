// Numbered-message service: the built-in message table, the optional message
// catalog that may replace its texts, and the four exported print and lookup
// functions.
#include <nl_types.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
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
constexpr size_t kLineSize = kBufferSize + 1;  // a cut text, its newline and the terminator
constexpr int kLangBufferSize = 64;
constexpr char kCatalogName[] = "wox_msg.cat";
constexpr int kCatalogSet = 1;
const nl_catd kNoCatalog = reinterpret_cast<nl_catd>(-1);

// Process-wide catalog state, set once by the first lookup; the first lookups
// of other threads wait for it, so all see its result.
pthread_once_t catalog_attempt = PTHREAD_ONCE_INIT;
int use_internal_msg = 1;
nl_catd message_catalog = kNoCatalog;

// The formatting buffers are per thread: the runtime prints under the spin
// lock, the back ends print without it, and a text that wox_serv_get_msg
// formats is never overwritten by another thread (how long it lasts is
// stated in wox_rt_service.h).
thread_local char print_buf[kLineSize];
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

// Retries the catalog with LANG cut at the '.' of its codeset ("de_DE.UTF-8"
// becomes "de_DE"). LANG keeps the cut value only when it finds a catalog;
// otherwise the caller's value goes back, whole. A value that does not fit
// the buffer is never rewritten: it could not be restored.
void open_catalog_without_codeset() {
    char lang[kLangBufferSize] = {};
    if (wox_serv_getenv("LANG", lang, kLangBufferSize) <= 0) return;
    char cut[kLangBufferSize];
    std::memcpy(cut, lang, sizeof cut);
    char* dot = static_cast<char*>(std::memchr(cut, '.', wox_serv_strnlen_s(cut, kLangBufferSize)));
    if (dot == nullptr) return;
    *dot = '\0';
    setenv("LANG", cut, 1);
    message_catalog = catopen(kCatalogName, 0);
    if (message_catalog == kNoCatalog) setenv("LANG", lang, 1);
}

void open_catalog_once() {
    message_catalog = catopen(kCatalogName, 0);
    if (message_catalog == kNoCatalog) open_catalog_without_codeset();
    if (message_catalog != kNoCatalog) use_internal_msg = 0;
}

bool is_table_number(int number) { return number >= 0 && number < WOX_MSG_COUNT; }

// The text of a nonzero message number: the catalog's when it has a safe one,
// else the table's. Numbers outside the table have an empty text.
const char* look_up_text(int number) {
    if (!is_table_number(number)) return "";
    pthread_once(&catalog_attempt, open_catalog_once);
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

bool sigpipe_is_pending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

// While it lives, a write to a pipe that has lost its reader cannot end the
// process through this thread: SIGPIPE is blocked here, and one that the
// writes raised is taken back before the thread's mask is restored. A
// SIGPIPE pending before stays pending, and the signal's disposition is
// never touched, so the program's own handling of it is left alone.
class SigpipeHeldBack {
public:
    SigpipeHeldBack() {
        sigemptyset(&sigpipe_);
        sigaddset(&sigpipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &sigpipe_, &previous_mask_);
        was_pending_ = sigpipe_is_pending();
    }
    ~SigpipeHeldBack() {
        if (!was_pending_ && sigpipe_is_pending()) {
            const timespec no_wait{};
            while (sigtimedwait(&sigpipe_, nullptr, &no_wait) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    }
    SigpipeHeldBack(const SigpipeHeldBack&) = delete;
    SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;

private:
    sigset_t sigpipe_;
    sigset_t previous_mask_;
    bool was_pending_;
};

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The bytes of the UTF-8 character that a lead byte starts; 0 for a byte
// that cannot start one.
size_t utf8_sequence_length(char c) {
    const unsigned char lead = static_cast<unsigned char>(c);
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The length of a cut text without the UTF-8 character that the cut split:
// a lead byte followed by fewer continuation bytes than it announces.
size_t without_split_character(const char* text, size_t length) {
    size_t continuations = 0;
    while (continuations < 3 && continuations < length && is_continuation_byte(text[length - 1 - continuations]))
        ++continuations;
    if (continuations == length) return length;
    const size_t lead = length - 1 - continuations;
    return utf8_sequence_length(text[lead]) > continuations + 1 ? lead : length;
}

// Formats into the first 512 bytes of buffer. A text that does not fit is
// cut at the buffer's end, before a character the cut would split, so a
// long message still tells its start; a rejected format leaves the buffer
// empty rather than holding an earlier message.
void format_into(char* buffer, const char* format, va_list arguments) {
    buffer[0] = '\0';
    if (wox_serv_vsnprintf_s(buffer, kBufferSize, WOX_TRUNCATE, format, arguments) < 0)
        buffer[without_split_character(buffer, wox_serv_strnlen_s(buffer, kBufferSize))] = '\0';
}

// Ends the text in line with the newline text.
void end_line(char (&line)[kLineSize], const char* newline) {
    size_t length = wox_serv_strnlen_s(line, kBufferSize);
    for (; *newline != '\0' && length < kLineSize - 1; ++newline) line[length++] = *newline;
    line[length] = '\0';
}

}  // namespace

extern "C" {

WOX_API void wox_serv_print(int to_stderr, int number, int nargs, ...) {
    const bool use_stderr = selects_stderr(to_stderr);
    print_buf[0] = '\0';
    if (number != 0) {
        const char* text = look_up_text(number);
        va_list arguments;
        va_start(arguments, nargs);
        format_into(print_buf, text, arguments);
        va_end(arguments);
    }
    // The closing newline always comes from the table, never the catalog.
    // Text and newline go out in one stream write, so that lines printed by
    // other threads at the same time never split the line.
    end_line(print_buf, wox_msg_text(0));
    // The library's own diagnostics: a reader gone from standard output must
    // not kill the process before the exit service or its handler runs. The
    // flush writes the program's buffered output too, in the same window.
    const SigpipeHeldBack held_back;
    write_text(use_stderr, print_buf);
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
