/* The part of the C run-time's <errno.h> that Korvane's source uses, as MSVCR100.dll exports
 * it: the MSVC-style build test has no Visual C++ or Windows SDK headers to compile against. */
#ifndef KORVANE_TEST_CRT_ERRNO_H
#define KORVANE_TEST_CRT_ERRNO_H
#ifdef __cplusplus
extern "C" {
#endif
__declspec(dllimport) int* __cdecl _errno(void);
#ifdef __cplusplus
}
#endif
#define errno (*_errno())
#define ENOMEM 12
#endif
