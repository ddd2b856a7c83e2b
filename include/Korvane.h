/*
 * Korvane: the whole-number mean of a comma-separated list of whole numbers.
 *
 *   char text[] = "7,8,9";
 *   int32_t mean = GetImdbAtlag(text, 3);  // 8; text now holds "7\0" "8\0" "9\0"
 *
 * GetImdbAtlag scans `text` once, splits it in place (every comma that ends a number becomes a
 * NUL byte), converts the first `count` numbers, adds them with 32-bit wrap-around and returns
 * the sum divided by `count`, truncated toward zero.
 *
 * - `count` is the number of values the caller says `text` holds, and always the divisor.
 *   A `count` of 0 returns 0 without touching `text`, which may then be NULL.
 * - Empty fields (leading, trailing or repeated commas) hold no value; those commas stay as
 *   they are. Values past the first `count` are still split off but not added.
 * - Each number is read like atoi: leading space, tab, LF, VT, FF or CR skipped, an optional
 *   sign, then decimal digits up to the first other byte ("8.9" is 8, "abc" is 0). A number
 *   outside the int32_t range saturates to INT32_MIN or INT32_MAX.
 * - Fewer values than `count` (an empty or NULL text included): the missing ones count as 0.
 * - A `count` whose buffer of 4 * count bytes does not fit in 32 bits (0x40000000 or more
 *   read as unsigned, so every negative count), or that the heap refuses: returns 0, leaves
 *   `text` untouched and sets errno to ENOMEM. On Windows it also sets the thread's last-error
 *   code to ERROR_NOT_ENOUGH_MEMORY (8): errno there is MSVCR100.dll's own, which only hosts
 *   linked against MSVCR100 share, while GetLastError() (.NET: Marshal.GetLastWin32Error with
 *   SetLastError = true; Python: ctypes with use_last_error=True) works from any host.
 *   A call that succeeds changes neither errno nor the last-error code.
 *
 * The function keeps no state: any number of threads may call it at once, each with its own
 * text. It never uses the C library's strtok, so a caller's own strtok scan survives a call.
 *
 * Linking the static library instead of the shared one: define KORVANE_STATIC before including
 * this header (the installed CMake package and pkg-config file do it for you).
 */
#ifndef KORVANE_H
#define KORVANE_H

#include <stdint.h>

/* The version of this header and of the library it comes with. */
#define KORVANE_VERSION_MAJOR 1
#define KORVANE_VERSION_MINOR 2
#define KORVANE_VERSION_PATCH 0
#define KORVANE_VERSION_STRING "1.2.0"

#if defined(_WIN32)
#define KORVANE_CALL __cdecl
#if defined(KORVANE_BUILDING) || defined(KORVANE_STATIC)
#define KORVANE_API
#else
#define KORVANE_API __declspec(dllimport)
#endif
#else
#define KORVANE_CALL
#if defined(KORVANE_BUILDING)
#define KORVANE_API __attribute__((visibility("default")))
#else
#define KORVANE_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Returns the truncated mean of the first `count` values in `text`; see above. */
KORVANE_API int32_t KORVANE_CALL GetImdbAtlag(char* text, int32_t count);

/* The same function, as the type a host gets from GetProcAddress or dlsym. */
typedef int32_t(KORVANE_CALL* GetImdbAtlagFn)(char* text, int32_t count);

#ifdef __cplusplus
}
#endif

#endif /* KORVANE_H */
