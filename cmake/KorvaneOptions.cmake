# Compiler and linker settings for the project's own targets.

# Sanitizer builds: KORVANE_SANITIZE is a -fsanitize= list, such as "address,undefined".
set(KORVANE_SANITIZE "" CACHE STRING "Sanitizers to build everything with (-fsanitize=...)")
if(KORVANE_SANITIZE)
  add_compile_options(-fsanitize=${KORVANE_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${KORVANE_SANITIZE})
endif()

# Warnings for every target of ours (not for third-party code built alongside).
add_library(korvane_warnings INTERFACE)
target_compile_options(korvane_warnings INTERFACE
  $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>:-Wall -Wextra -Wpedantic -Wshadow -Werror>
  $<$<COMPILE_LANG_AND_ID:C,GNU,Clang>:-Wall -Wextra -Wpedantic -Werror>)

# The library itself: no exceptions or RTTI (nothing may unwind across the C boundary, and no
# C++ run-time is needed), hidden symbols, hardening on Linux.
add_library(korvane_build_flags INTERFACE)
target_link_libraries(korvane_build_flags INTERFACE korvane_warnings)
target_compile_options(korvane_build_flags INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fvisibility=hidden
  -fvisibility-inlines-hidden>)
if(NOT WIN32)
  # The compile line is recorded in the library, so that a test can see the hardening flags.
  target_compile_options(korvane_build_flags INTERFACE -fstack-protector-strong
    -frecord-gcc-switches $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
endif()

function(korvane_module_properties target)
  if(WIN32)
    # Korvane.dll: one export from the module-definition file, ASLR, DEP, no SEH handlers, no
    # debug information, and nothing from MinGW's run-time DLLs.
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/Korvane.def)
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME Korvane)
    target_link_options(${target} PRIVATE -s -static-libgcc -static-libstdc++
      -Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-seh -Wl,--enable-reloc-section)
  else()
    set_target_properties(${target} PROPERTIES OUTPUT_NAME Korvane
      LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/Korvane.map)
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/src/Korvane.map -Wl,--as-needed
      -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
    # A sanitized library leaves the sanitizer's run-time to the program that loads it.
    if(NOT KORVANE_SANITIZE)
      target_link_options(${target} PRIVATE -Wl,-z,defs)
    endif()
  endif()
endfunction()
