/* A host built the way an MSVC project builds one (clang-cl for the MSVC target, lld-link with
 * its defaults, so /SAFESEH on x86), linked against Korvane.lib through Korvane's CMake
 * package. It uses no C run-time at all, so it shares no errno with the library: a failing
 * call must show through the thread's last-error code. Exits 0 when every check passes. */
#include "Korvane.h"

typedef unsigned long DWORD;
typedef int BOOL;
typedef void* HANDLE;
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define ERROR_NOT_ENOUGH_MEMORY 8

__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD which);
__declspec(dllimport) BOOL __stdcall WriteFile(HANDLE file, const void* bytes, DWORD size,
                                               DWORD* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);
__declspec(dllimport) DWORD __stdcall GetLastError(void);
__declspec(dllimport) void __stdcall SetLastError(DWORD code);

static int failures;
static int checks;

static void print(const char* text) {
  DWORD length = 0;
  DWORD written;
  while (text[length] != '\0')
    ++length;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, 0);
}

static void check(int passed, const char* what) {
  ++checks;
  if (!passed) {
    ++failures;
    print("check failed: ");
    print(what);
    print("\r\n");
  }
}

static int same_bytes(const char* a, const char* b, int size) {
  int i;
  for (i = 0; i < size; ++i) {
    if (a[i] != b[i])
      return 0;
  }
  return 1;
}

void __cdecl host_entry(void) {
  static const char split[] = {'7', 0, '8', 0, '9', 0};
  char text[] = "7,8,9";
  char failing[] = "1,2,3";
  char digits[2];

  SetLastError(1234);
  check(GetImdbAtlag(text, 3) == 8, "7,8,9 with a count of 3 gives 8");
  check(same_bytes(text, split, 6), "the text is split at its commas");
  check(GetLastError() == 1234, "a call that succeeds leaves the last-error code alone");
  check(GetImdbAtlag(0, 0) == 0 && GetLastError() == 1234, "a count of 0 gives 0");

  SetLastError(0);
  check(GetImdbAtlag(failing, -1) == 0, "a negative count gives 0");
  check(GetLastError() == ERROR_NOT_ENOUGH_MEMORY, "a failing count sets ERROR_NOT_ENOUGH_MEMORY");
  check(same_bytes(failing, "1,2,3", 6), "a failing count leaves the text untouched");
#if defined(_M_IX86)
  SetLastError(0);
  check(GetImdbAtlag(failing, 0x3FFFFFFF) == 0 && GetLastError() == ERROR_NOT_ENOUGH_MEMORY,
        "a count the 32-bit heap refuses sets ERROR_NOT_ENOUGH_MEMORY");
  check(same_bytes(failing, "1,2,3", 6), "a refused count leaves the text untouched");
#endif

  digits[0] = (char)('0' + checks - failures);
  digits[1] = '\0';
  print(checks - failures < 10 ? digits : "many");
  print(failures == 0 ? " passed, 0 failed\r\n" : " passed, some failed\r\n");
  ExitProcess(failures == 0 ? 0 : 1);
}
