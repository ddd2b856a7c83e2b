/* Loads Korvane.dll the way a Windows host does and checks what such a host relies on: the
 * export by name and by ordinal, on x86 the caller-cleans convention and a stack aligned only
 * to 4 bytes, and the host's own strtok scan. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "Korvane.h"

static int failures = 0;
static int checks = 0;

#define CHECK(condition)                                                            \
  do {                                                                              \
    ++checks;                                                                       \
    if (!(condition)) {                                                             \
      ++failures;                                                                   \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
    }                                                                               \
  } while (0)

#if defined(__i386__)
struct raw_call {
  GetImdbAtlagFn function;
  char* text;
  int32_t count;
  uint32_t padding; /* bytes taken off a 16-byte aligned stack before the arguments go on it */
};

/* Calls through a bare `call` instruction, so that nothing the compiler adds can hide what the
 * callee does with the stack. Returns the result; `pushed` and `returned` get the stack pointer
 * right after the two arguments were pushed and right after the call returned. */
static int32_t raw_cdecl_call(const struct raw_call* call, uint32_t* pushed, uint32_t* returned) {
  int32_t result;
  uint32_t after_push;
  uint32_t after_call;
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "andl $-16, %%esp\n\t"
      "subl 12(%%ebx), %%esp\n\t"
      "pushl 8(%%ebx)\n\t"
      "pushl 4(%%ebx)\n\t"
      "movl %%esp, %%edi\n\t"
      "call *(%%ebx)\n\t"
      "movl %%esp, %%ecx\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(result), "=c"(after_call), "=D"(after_push)
      : "b"(call)
      : "esi", "edx", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6",
        "xmm7");
  *pushed = after_push;
  *returned = after_call;
  return result;
}
#endif

int main(void) {
  HMODULE module = LoadLibraryA("Korvane.dll");
  GetImdbAtlagFn by_name;
  GetImdbAtlagFn by_ordinal;

  CHECK(module != NULL);
  if (module == NULL)
    return 1;
  by_name = (GetImdbAtlagFn)(void (*)(void))GetProcAddress(module, "GetImdbAtlag");
  by_ordinal = (GetImdbAtlagFn)(void (*)(void))GetProcAddress(module, MAKEINTRESOURCEA(1));
  CHECK(by_name != NULL);
  CHECK(by_name == by_ordinal);
  CHECK(GetProcAddress(module, MAKEINTRESOURCEA(2)) == NULL);
  CHECK(GetProcAddress(module, "_GetImdbAtlag") == NULL);
  if (by_name == NULL)
    return 1;

#if defined(__i386__)
  /* Every stack alignment a host may call with: the callee must leave the 8 bytes of arguments
   * for the caller to remove, and work even when the stack is only 4-byte aligned. */
  uint32_t padding;
  for (padding = 0; padding < 16; padding += 4) {
    char text[] = "10,20,30";
    struct raw_call call;
    uint32_t pushed;
    uint32_t returned;
    call.function = by_name;
    call.text = text;
    call.count = 3;
    call.padding = padding;
    CHECK(raw_cdecl_call(&call, &pushed, &returned) == 20);
    CHECK(returned == pushed);
    CHECK(memcmp(text,
                 "10\0"
                 "20\0"
                 "30",
                 sizeof text) == 0);
  }
#endif

  {
    /* The host's strtok scan, in the same MSVCR100 the module uses, survives a call. */
    char host_text[] = "alpha beta gamma";
    char values[] = "7,8,9";
    char* token = strtok(host_text, " ");
    CHECK(token != NULL && strcmp(token, "alpha") == 0);
    CHECK(by_name(values, 3) == 8);
    token = strtok(NULL, " ");
    CHECK(token != NULL && strcmp(token, "beta") == 0);
  }

  CHECK(FreeLibrary(module));
  printf("%d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}
