// Formatted output over the C library's streams, and bounded formatting into
// caller buffers. A null stream, format or text is refused with a negative
// result and nothing is written.
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "wox_rt_service.h"

namespace {

constexpr size_t kFileTextSize = 1024;

// Sizes above this are taken for a caller's error (a negative value passed
// as a size, or a size computed with wrap-around), as C11 Annex K does with
// RSIZE_MAX: refused like the other violations, with nothing written.
constexpr size_t kSizeMax = SIZE_MAX >> 1;

bool refused(const char* buffer, size_t size, const char* format) {
    return !format || !buffer || size == 0 || size > kSizeMax;
}

int print_to(FILE* file, const char* format, va_list arguments) {
    if (!file || !format) return -1;
    return std::vfprintf(file, format, arguments);
}

}  // namespace

extern "C" {

WOX_API FILE* wox_serv_fopen(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    return std::fopen(path, mode);
}

WOX_API int wox_serv_fclose(FILE* file) {
    if (!file) return EOF;
    return std::fclose(file);
}

WOX_API int wox_serv_vfprintf_stdout_s(const char* format, va_list arguments) {
    return print_to(stdout, format, arguments);
}

WOX_API int wox_serv_printf_s(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = print_to(stdout, format, arguments);
    va_end(arguments);
    return result;
}

WOX_API int wox_serv_fprintf_stdout_s(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = print_to(stdout, format, arguments);
    va_end(arguments);
    return result;
}

WOX_API int wox_serv_vfprintf_stderr_s(const char* format, va_list arguments) {
    return print_to(stderr, format, arguments);
}

WOX_API int wox_serv_fprintf_stderr_s(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = print_to(stderr, format, arguments);
    va_end(arguments);
    return result;
}

WOX_API int wox_serv_vfprintf_s(FILE* file, const char* format, va_list arguments) {
    return print_to(file, format, arguments);
}

WOX_API int wox_serv_vsprintf_s(char* buffer, size_t size, const char* format, va_list arguments) {
    if (refused(buffer, size, format)) return -1;
    const size_t limit = size <= static_cast<size_t>(INT_MAX) ? size : static_cast<size_t>(INT_MAX) + 1;
    const int length = std::vsnprintf(buffer, limit, format, arguments);
    if (length < 0) {
        buffer[0] = '\0';
        return -1;
    }
    buffer[limit - 1] = '\0';
    if (static_cast<size_t>(length) < size) return length;
    // A text that does not fit is never delivered in part.
    buffer[0] = '\0';
    return -1;
}

WOX_API int wox_serv_sprintf_s(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = wox_serv_vsprintf_s(buffer, size, format, arguments);
    va_end(arguments);
    return result;
}

WOX_API int wox_serv_vsnprintf_s(char* buffer, size_t size, size_t count, const char* format,
                                 va_list arguments) {
    if (refused(buffer, size, format)) return -1;
    const size_t limit = count >= size ? size : count + 1;
    const int length = std::vsnprintf(buffer, limit, format, arguments);
    if (length < 0) {
        buffer[0] = '\0';
        return -1;
    }
    buffer[limit - 1] = '\0';
    // A count below size asks for at most count characters: the cut text stays.
    if (count < size && static_cast<size_t>(length) > count) return -1;
    if (static_cast<size_t>(length) < size) return length;
    // The whole text was asked for and did not fit: dropped, unless the
    // caller asked for it to be cut to the buffer.
    if (count != WOX_TRUNCATE) buffer[0] = '\0';
    return -1;
}

WOX_API int wox_serv_snprintf_s(char* buffer, size_t size, size_t count, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = wox_serv_vsnprintf_s(buffer, size, count, format, arguments);
    va_end(arguments);
    return result;
}

WOX_API int wox_serv_fprintf_s(FILE* file, const char* format, ...) {
    // Without a stream or a format the text buffer would never be written.
    if (!file || !format) return EOF;
    char text[kFileTextSize];
    va_list arguments;
    va_start(arguments, format);
    // Always leaves a string: the whole text, or empty when it failed or did not fit.
    wox_serv_vsprintf_s(text, sizeof text, format, arguments);
    va_end(arguments);
    return std::fputs(text, file);
}

WOX_API char* wox_serv_sprintf_char_s(char* buffer, size_t* room, const char* format, ...) {
    // Nothing can be written (a room whose buffer, room + 1 bytes, is above
    // the size limit or cannot be expressed): cursor and room stay as they are.
    if (!buffer || !room || !format || *room >= kSizeMax) return buffer;
    const size_t available = *room;
    va_list arguments;
    va_start(arguments, format);
    const int result = wox_serv_vsnprintf_s(buffer, available + 1, available, format, arguments);
    va_end(arguments);
    // A cut or failed text fills the room. The cursor always ends on a
    // terminator: a failed text may have left that byte unwritten.
    const size_t advance =
        (result >= 0 && static_cast<size_t>(result) <= available) ? static_cast<size_t>(result) : available;
    buffer[advance] = '\0';
    *room = available - advance;
    return buffer + advance;
}

WOX_API int wox_serv_sscanf_s(const char* text, const char* format, ...) {
    if (!text || !format) return EOF;
    va_list arguments;
    va_start(arguments, format);
    const int result = std::vsscanf(text, format, arguments);
    va_end(arguments);
    return result;
}

WOX_API int wox_serv_fscanf_s(FILE* file, const char* format, ...) {
    if (!file || !format) return EOF;
    va_list arguments;
    va_start(arguments, format);
    const int result = std::vfscanf(file, format, arguments);
    va_end(arguments);
    return result;
}

}  // extern "C"
