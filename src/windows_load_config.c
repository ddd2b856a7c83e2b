/* Korvane.dll's load configuration: the record Windows reads when it maps the module, through
 * which the loader finds Control Flow Guard's tables. Visual C++'s and newer mingw-w64's
 * run-times carry one in their static start-up code, which the module does not link, so it
 * carries its own. The linker fills in the tables (the __guard_* symbols) when it links with
 * Control Flow Guard; the loader writes its check function into the two pointers below where
 * Control Flow Guard is on. Nothing here runs, and the library keeps no state of its own in it.
 * Built into the Windows modules alone. */
#include <stddef.h>
#include <stdint.h>

/* Defined by the linker. Their addresses are the values: a count, the guard flags, or where a
 * table starts. */
extern const char __guard_fids_table[];
extern const char __guard_fids_count[];
extern const char __guard_flags[];
extern const char __guard_iat_table[];
extern const char __guard_iat_count[];
extern const char __guard_longjmp_table[];
extern const char __guard_longjmp_count[];

/* The layout of IMAGE_LOAD_CONFIG_DIRECTORY up to the long-jump table, as Windows 10 reads
 * it; older headers stop before the guard fields. Where x86 and x64 differ, only in the width
 * of a field and the order of two. */
typedef struct {
  uint32_t size;
  uint32_t time_date_stamp;
  uint16_t major_version;
  uint16_t minor_version;
  uint32_t global_flags_clear;
  uint32_t global_flags_set;
  uint32_t critical_section_default_timeout;
  uintptr_t decommit_free_block_threshold;
  uintptr_t decommit_total_free_threshold;
  uintptr_t lock_prefix_table;
  uintptr_t maximum_allocation_size;
  uintptr_t virtual_memory_threshold;
#if defined(_WIN64)
  uintptr_t process_affinity_mask;
  uint32_t process_heap_flags;
#else
  uint32_t process_heap_flags;
  uintptr_t process_affinity_mask;
#endif
  uint16_t csd_version;
  uint16_t dependent_load_flags;
  uintptr_t edit_list;
  uintptr_t security_cookie;
  uintptr_t se_handler_table;
  uintptr_t se_handler_count;
  uintptr_t guard_cf_check_function_pointer;
  uintptr_t guard_cf_dispatch_function_pointer;
  uintptr_t guard_cf_function_table;
  uintptr_t guard_cf_function_count;
#if defined(_WIN64)
  /* GuardFlags in the low half, CodeIntegrity's Flags and Catalog (0) above: an address cut
   * to 32 bits is no constant a 64-bit compiler will initialise with. */
  uint64_t guard_flags;
#else
  uint32_t guard_flags;
  uint16_t code_integrity_flags;
  uint16_t code_integrity_catalog;
#endif
  uint32_t code_integrity_catalog_offset;
  uint32_t code_integrity_reserved;
  uintptr_t guard_address_taken_iat_entry_table;
  uintptr_t guard_address_taken_iat_entry_count;
  uintptr_t guard_long_jump_target_table;
  uintptr_t guard_long_jump_target_count;
} LoadConfig;

/* Where Windows reads GuardFlags, and how long the record is (C99 has no static assertion: an
 * array of negative size stops the compile). */
#if defined(_WIN64)
#define KORVANE_GUARD_FLAGS_AT 0x90
#define KORVANE_LOAD_CONFIG_SIZE 0xC0
#else
#define KORVANE_GUARD_FLAGS_AT 0x58
#define KORVANE_LOAD_CONFIG_SIZE 0x78
#endif
#define KORVANE_CHECK(name, holds) typedef char name[(holds) ? 1 : -1]
KORVANE_CHECK(korvane_guard_flags_in_place,
              offsetof(LoadConfig, guard_flags) == KORVANE_GUARD_FLAGS_AT);
KORVANE_CHECK(korvane_load_config_sized, sizeof(LoadConfig) == KORVANE_LOAD_CONFIG_SIZE);

/* Where Control Flow Guard is off, an indirect call's check lets every target through. */
static void guard_check_nothing(void) {}

#if defined(_WIN64)
/* x64 code built with Control Flow Guard calls its targets through the dispatch pointer, with
 * the target in rax: without the guard, a plain jump there. */
__attribute__((naked)) static void guard_dispatch_unchecked(void) {
  __asm__("jmp *%rax");
}
#endif

/* In their own section, as the run-times put them: the loader may write them, and nothing
 * else does. */
__attribute__((section(".00cfg"),
               used)) void (*const __guard_check_icall_fptr)(void) = guard_check_nothing;
#if defined(_WIN64)
__attribute__((section(".00cfg"),
               used)) void (*const __guard_dispatch_icall_fptr)(void) = guard_dispatch_unchecked;
#endif

__attribute__((used)) const LoadConfig _load_config_used = {
    .size = sizeof(LoadConfig),
    .guard_cf_check_function_pointer = (uintptr_t)&__guard_check_icall_fptr,
#if defined(_WIN64)
    .guard_cf_dispatch_function_pointer = (uintptr_t)&__guard_dispatch_icall_fptr,
#endif
    .guard_cf_function_table = (uintptr_t)__guard_fids_table,
    .guard_cf_function_count = (uintptr_t)__guard_fids_count,
    .guard_flags = (uintptr_t)__guard_flags,
    .guard_address_taken_iat_entry_table = (uintptr_t)__guard_iat_table,
    .guard_address_taken_iat_entry_count = (uintptr_t)__guard_iat_count,
    .guard_long_jump_target_table = (uintptr_t)__guard_longjmp_table,
    .guard_long_jump_target_count = (uintptr_t)__guard_longjmp_count,
};
