/* A host that loads Korvane at run time and prints the mean of a list.
 *
 *   korvane_host 7,8,9 3      prints 8
 *   korvane_host 1,2,3 -5     says the call could not have its buffer, and exits with 1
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

static GetImdbAtlagFn load_korvane(void) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(KORVANE_LIBRARY_NAME);
  if (module == NULL)
    return NULL;
  return (GetImdbAtlagFn)(void (*)(void))GetProcAddress(module, "GetImdbAtlag");
#else
  void* module = dlopen(KORVANE_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
  GetImdbAtlagFn function;
  if (module == NULL)
    return NULL;
  /* dlsym returns an object pointer; copy it into the function pointer bit for bit. */
  *(void**)&function = dlsym(module, "GetImdbAtlag");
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
  get_mean = load_korvane();
  if (get_mean == NULL) {
    fprintf(stderr, "%s: cannot load GetImdbAtlag from %s\n", argv[0], KORVANE_LIBRARY_NAME);
    return 1;
  }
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
