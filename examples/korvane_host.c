/* A host that loads Korvane at run time and prints the mean of a list.
 *
 *   korvane_host 7,8,9 3      prints 8
 *   korvane_host 1,2,3 -5     says the call could not have its buffer, and exits with 1
 * Where the library cannot be loaded, it says why (on Windows a module of the other
 * architecture, or a missing module such as MSVCR100.dll) and exits with 1.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Korvane.h"

#if defined(_WIN32)
#include <windows.h>
#define KORVANE_LIBRARY_NAME "Korvane.dll"
#else
#include <dlfcn.h>
#define KORVANE_LIBRARY_NAME "libKorvane.so"
#endif

/* Loads the library, or says why it cannot, as the system tells it. */
static GetImdbAtlagFn load_korvane(const char* program) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(KORVANE_LIBRARY_NAME);
  if (module == NULL) {
    const DWORD error = GetLastError();
    if (error == ERROR_BAD_EXE_FORMAT)
      fprintf(stderr, "%s: %s is for another architecture: a %d-bit process needs the %s module\n",
              program, KORVANE_LIBRARY_NAME, (int)(8 * sizeof(void*)),
              sizeof(void*) == 8 ? "x64 (-win64)" : "x86 (-win32)");
    else if (error == ERROR_MOD_NOT_FOUND)
      fprintf(stderr,
              "%s: %s, or MSVCR100.dll (the Visual C++ 2010 run-time), which it needs, "
              "is not found\n",
              program, KORVANE_LIBRARY_NAME);
    else
      fprintf(stderr, "%s: cannot load %s (error %lu)\n", program, KORVANE_LIBRARY_NAME,
              (unsigned long)error);
    return NULL;
  }
  {
    GetImdbAtlagFn function =
        (GetImdbAtlagFn)(void (*)(void))GetProcAddress(module, "GetImdbAtlag");
    if (function == NULL)
      fprintf(stderr, "%s: %s has no GetImdbAtlag\n", program, KORVANE_LIBRARY_NAME);
    return function;
  }
#else
  void* module = dlopen(KORVANE_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
  GetImdbAtlagFn function;
  if (module == NULL) {
    fprintf(stderr, "%s: cannot load %s: %s\n", program, KORVANE_LIBRARY_NAME, dlerror());
    return NULL;
  }
  /* dlsym returns an object pointer; copy it into the function pointer bit for bit. */
  *(void**)&function = dlsym(module, "GetImdbAtlag");
  if (function == NULL)
    fprintf(stderr, "%s: %s has no GetImdbAtlag\n", program, KORVANE_LIBRARY_NAME);
  return function;
#endif
}

int main(int argc, char** argv) {
  GetImdbAtlagFn get_mean;
  char* text;
  long long count;
  char* count_end;
  int32_t mean;
  int refused;

  if (argc != 3) {
    fprintf(stderr, "usage: %s TEXT COUNT\n", argv[0]);
    return 2;
  }
  errno = 0;
  count = strtoll(argv[2], &count_end, 10);
  if (*argv[2] == '\0' || *count_end != '\0' || errno != 0 || count < INT32_MIN ||
      count > INT32_MAX) {
    fprintf(stderr, "%s: COUNT must be a whole number\n", argv[0]);
    return 2;
  }
  get_mean = load_korvane(argv[0]);
  if (get_mean == NULL)
    return 1;
  /* The call splits its text in place, so it gets a copy of the argument. */
  text = (char*)malloc(strlen(argv[1]) + 1);
  if (text == NULL)
    return 1;
  strcpy(text, argv[1]);
  /* A call that cannot have its buffer returns 0 and says so: through errno, and on Windows
   * through the thread's last-error code, which a host with another C run-time than the
   * library's can read. */
  errno = 0;
#if defined(_WIN32)
  SetLastError(0);
#endif
  mean = get_mean(text, (int32_t)count);
#if defined(_WIN32)
  refused = GetLastError() == ERROR_NOT_ENOUGH_MEMORY;
#else
  refused = errno == ENOMEM;
#endif
  free(text);
  if (refused) {
    fprintf(stderr, "%s: the call could not have its buffer of %lld values\n", argv[0], count);
    return 1;
  }
  printf("%ld\n", (long)mean);
  return 0;
}
