/* The part of the C run-time's <stdlib.h> that Korvane's source uses, as MSVCR100.dll exports
 * it: the MSVC-style build test has no Visual C++ or Windows SDK headers to compile against. */
#ifndef KORVANE_TEST_CRT_STDLIB_H
#define KORVANE_TEST_CRT_STDLIB_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
__declspec(dllimport) void* __cdecl malloc(size_t size);
__declspec(dllimport) void __cdecl free(void* block);
#ifdef __cplusplus
}
#endif
#endif
