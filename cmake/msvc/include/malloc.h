/* The part of the C run-time's <malloc.h> that the compiler's SSE headers use, as MSVCR100.dll
 * exports it: the MSVC-style build test has no Visual C++ or Windows SDK headers. */
#ifndef KORVANE_TEST_CRT_MALLOC_H
#define KORVANE_TEST_CRT_MALLOC_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
__declspec(dllimport) void* __cdecl _aligned_malloc(size_t size, size_t alignment);
__declspec(dllimport) void __cdecl _aligned_free(void* block);
#ifdef __cplusplus
}
#endif
#endif
