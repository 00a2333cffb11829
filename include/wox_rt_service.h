/* Service layer of libwox_rt: bounded strings and memory, formatted output,
 * restricted environment access, numbered messages, layer selection, the
 * resolvers, the spin lock and the exit service. */
#ifndef WOX_RT_SERVICE_H
#define WOX_RT_SERVICE_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef WOX_API
#define WOX_API __attribute__((visibility("default")))
#endif

/* Bounded string and memory functions; error codes as returned. */
enum {
    WOX_ESNULLP = 400, /* a required pointer is null */
    WOX_ESZEROL = 401, /* a size is zero */
    WOX_ESLEMAX = 403, /* a size exceeds its maximum */
    WOX_ESOVRLP = 404, /* source and destination overlap */
    WOX_ESNOSPC = 406, /* no room for the source */
    WOX_ESUNTERM = 407 /* destination unterminated */
};
enum { WOX_STR_MAX = 4096, WOX_MEM_MAX = 268435456 };

typedef void (*wox_constraint_handler_t)(const char* message, void* pointer, int error);

WOX_API int wox_serv_memcpy_s(void* dest, size_t dmax, const void* src, size_t smax);
WOX_API int wox_serv_strncpy_s(char* dest, size_t dmax, const char* src, size_t slen);
WOX_API int wox_serv_strncat_s(char* dest, size_t dmax, const char* src, size_t slen);
WOX_API size_t wox_serv_strnlen_s(const char* string, size_t dmax);
WOX_API wox_constraint_handler_t wox_serv_set_mem_constraint_handler_s(wox_constraint_handler_t handler);
WOX_API wox_constraint_handler_t wox_serv_set_str_constraint_handler_s(wox_constraint_handler_t handler);
WOX_API void wox_serv_invoke_safe_mem_constraint_handler(const char* message, void* pointer, int error);
WOX_API void wox_serv_invoke_safe_str_constraint_handler(const char* message, void* pointer, int error);
WOX_API void wox_serv_ignore_handler_s(const char* message, void* pointer, int error);
WOX_API void wox_serv_mem_prim_set(void* destination, uint32_t length, uint8_t value);
WOX_API void wox_serv_mem_prim_move(void* destination, const void* source, uint32_t length);

/* Formatted output, checked by the compiler against the format as printf
 * and scanf are. */
#define WOX_FORMAT(kind, format_index, first_argument) \
    __attribute__((__format__(kind, format_index, first_argument)))

WOX_API FILE* wox_serv_fopen(const char* path, const char* mode);
WOX_API int wox_serv_fclose(FILE* file);
WOX_API int wox_serv_printf_s(const char* format, ...) WOX_FORMAT(__printf__, 1, 2);
WOX_API int wox_serv_fprintf_stdout_s(const char* format, ...) WOX_FORMAT(__printf__, 1, 2);
WOX_API int wox_serv_vfprintf_stdout_s(const char* format, va_list arguments)
    WOX_FORMAT(__printf__, 1, 0);
WOX_API int wox_serv_fprintf_stderr_s(const char* format, ...) WOX_FORMAT(__printf__, 1, 2);
WOX_API int wox_serv_vfprintf_stderr_s(const char* format, va_list arguments)
    WOX_FORMAT(__printf__, 1, 0);
WOX_API int wox_serv_vfprintf_s(FILE* file, const char* format, va_list arguments)
    WOX_FORMAT(__printf__, 2, 0);
WOX_API int wox_serv_fprintf_s(FILE* file, const char* format, ...) WOX_FORMAT(__printf__, 2, 3);
WOX_API int wox_serv_vsprintf_s(char* buffer, size_t size, const char* format, va_list arguments)
    WOX_FORMAT(__printf__, 3, 0);
WOX_API int wox_serv_sprintf_s(char* buffer, size_t size, const char* format, ...)
    WOX_FORMAT(__printf__, 3, 4);
WOX_API int wox_serv_vsnprintf_s(char* buffer, size_t size, size_t count, const char* format,
                                 va_list arguments) WOX_FORMAT(__printf__, 4, 0);
WOX_API int wox_serv_snprintf_s(char* buffer, size_t size, size_t count, const char* format, ...)
    WOX_FORMAT(__printf__, 4, 5);
WOX_API char* wox_serv_sprintf_char_s(char* buffer, size_t* room, const char* format, ...)
    WOX_FORMAT(__printf__, 3, 4);
WOX_API int wox_serv_sscanf_s(const char* text, const char* format, ...) WOX_FORMAT(__scanf__, 2, 3);
WOX_API int wox_serv_fscanf_s(FILE* file, const char* format, ...) WOX_FORMAT(__scanf__, 2, 3);

/* The count of wox_serv_vsnprintf_s that asks for a cut text to be kept. */
#define WOX_TRUNCATE ((size_t)-1)

/* Restricted environment access. */
WOX_API void wox_serv_set_envmode_variable(int mode);
WOX_API int wox_serv_get_envmode_variable(void);
WOX_API int wox_serv_getenv(const char* name, char* buffer, int length);

/* Numbered messages 0 to 1454. */
enum { WOX_MSG_COUNT = 1455 };

WOX_API void wox_serv_print(int to_stderr, int number, int nargs, ...);
/* The text of message number. With nargs of 1 or more it is formatted with
 * the arguments into the calling thread's own buffer, and stays valid until
 * the same thread calls wox_serv_get_msg with nargs of 1 or more again, or
 * ends; another thread must copy it before then. With nargs below 1 it is the
 * message's unformatted text itself, from the built-in table or the message
 * catalog, valid while the library stays loaded. Number 0 and numbers outside
 * the table give an empty text. */
WOX_API const char* wox_serv_get_msg(int number, int nargs, ...);
/* The format's arguments follow nargs; nothing is printed unless nargs is
 * positive. */
WOX_API void wox_serv_format_print(int to_stderr, const char* format, int nargs, ...)
    WOX_FORMAT(__printf__, 2, 4);
WOX_API void wox_serv_file_format_print(FILE* file, const char* format, int nargs, ...)
    WOX_FORMAT(__printf__, 2, 4);

/* Threading and interface layer selection. */
WOX_API int WOX_Set_Threading_Layer(int code);
WOX_API int wox_set_threading_layer(const int* code);
WOX_API int WOX_Set_Interface_Layer(int code);
WOX_API int wox_set_interface_layer(const int* code);
WOX_API int wox_sdl_get_threading_layer(void);
WOX_API int wox_determine_interface_layer(void);

/* Entry protocol: the spin lock and the resolvers. */
WOX_API volatile int* wox_sdl_lock(void);
WOX_API int wox_sdl_unlock(void);
WOX_API void* wox_sdl_load_function(const char* name);
WOX_API void* wox_sdl_load_sycl_function(const char* name, uint32_t index);
WOX_API void* wox_sdl_load_cdft_function(const char* name);
WOX_API void* wox_sdl_load_cdft_core_function(const char* name);
WOX_API int wox_serv_libc_is_static(void);

/* Exit service and the exit-handler setter. */
typedef int (*wox_exit_handler_t)(int code);
WOX_API int wox_serv_iface_exit(int code);
WOX_API void WOX_Set_Exit_Handler(wox_exit_handler_t handler);

/* Allocator hooks, holding the C library's allocator at load. */
WOX_API extern void* (*i_malloc)(size_t);
WOX_API extern void* (*i_calloc)(size_t, size_t);
WOX_API extern void* (*i_realloc)(void*, size_t);
WOX_API extern void (*i_free)(void*);

#ifdef __cplusplus
}
#endif

#endif
