# Compiler and linker settings for the project's own targets.

# Sanitizer builds: KORVANE_SANITIZE is a -fsanitize= list, such as "address,undefined".
set(KORVANE_SANITIZE "" CACHE STRING "Sanitizers to build everything with (-fsanitize=...)")
if(KORVANE_SANITIZE)
  add_compile_options(-fsanitize=${KORVANE_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${KORVANE_SANITIZE})
endif()

# x86 CET marks on the Linux library. They survive the link only where every object has them;
# the C run-time's start-up files (_init, _fini) have none here, so the library is linked
# without them: it has nothing to run at load time. The sanitizers' and coverage run-times
# need those files, so their builds go without the marks.
include(CheckCXXCompilerFlag)
set(KORVANE_CET OFF)
if(NOT WIN32 AND NOT MSVC AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$"
   AND NOT KORVANE_SANITIZE AND NOT CMAKE_CXX_FLAGS MATCHES "-fprofile|--coverage")
  check_cxx_compiler_flag(-fcf-protection=full KORVANE_HAVE_CF_PROTECTION)
  set(KORVANE_CET ${KORVANE_HAVE_CF_PROTECTION})
endif()

# Warnings as errors are for Korvane's own builds (the presets and the front door turn them
# on): a parent project with a newer compiler must not stop at a warning that one is new to.
option(KORVANE_WERROR "Treat compiler warnings as errors" OFF)

# Warnings for every target of ours (not for third-party code built alongside).
add_library(korvane_warnings INTERFACE)
if(MSVC)
  target_compile_options(korvane_warnings INTERFACE /W4 $<$<BOOL:${KORVANE_WERROR}>:/WX>)
else()
  target_compile_options(korvane_warnings INTERFACE
    $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>:-Wall -Wextra -Wpedantic -Wshadow>
    $<$<COMPILE_LANG_AND_ID:C,GNU,Clang>:-Wall -Wextra -Wpedantic>
    $<$<BOOL:${KORVANE_WERROR}>:-Werror>)
endif()

# The configurations whose C++ flags optimise: _FORTIFY_SOURCE needs optimisation, and glibc
# warns where it is defined without. An empty build type counts by CMAKE_CXX_FLAGS alone.
set(KORVANE_OPTIMISED_CONFIGS "")
if(CMAKE_CONFIGURATION_TYPES)
  set(korvane_configs ${CMAKE_CONFIGURATION_TYPES})
else()
  set(korvane_configs "${CMAKE_BUILD_TYPE}")
endif()
foreach(config IN LISTS korvane_configs)
  string(TOUPPER "${config}" config_upper)
  set(flags "${CMAKE_CXX_FLAGS}")
  if(config)
    string(APPEND flags " ${CMAKE_CXX_FLAGS_${config_upper}}")
  endif()
  # The last -O switch wins.
  string(REGEX MATCHALL "(^| )-O[^ ]*" levels "${flags}")
  list(POP_BACK levels level)
  if(level MATCHES "-O([1-3gsz]|fast|)$")
    list(APPEND KORVANE_OPTIMISED_CONFIGS "${config}")
  endif()
endforeach()
if(CMAKE_CONFIGURATION_TYPES)
  string(REPLACE ";" "," korvane_optimised "${KORVANE_OPTIMISED_CONFIGS}")
  set(KORVANE_IF_OPTIMISED "$<CONFIG:${korvane_optimised}>")
  if(NOT KORVANE_OPTIMISED_CONFIGS)
    set(KORVANE_IF_OPTIMISED 0)
  endif()
elseif(KORVANE_OPTIMISED_CONFIGS)
  set(KORVANE_IF_OPTIMISED 1)
else()
  set(KORVANE_IF_OPTIMISED 0)
endif()

# The library itself: no exceptions or RTTI (nothing may unwind across the C boundary, and no
# C++ run-time is needed), hidden symbols, hardening on Linux.
add_library(korvane_build_flags INTERFACE)
target_link_libraries(korvane_build_flags INTERFACE korvane_warnings)
if(NOT MSVC)
  # The library's own code is also clean of implicit conversions that may change a value, as
  # parent projects that build it with -Wconversion expect.
  target_compile_options(korvane_build_flags INTERFACE -Wconversion
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fvisibility=hidden
    -fvisibility-inlines-hidden>)
endif()
if(MSVC)
  # clang-cl: CodeView in the objects for the PDB, and no security cookie, whose set-up lives
  # in Visual C++'s static start-up code, which the module does not link (it has no entry
  # point: nothing needs initialising). On x86 the stack is taken as 16-byte aligned inside,
  # as in the MinGW build (below).
  # Control Flow Guard as in the MinGW build (below).
  target_compile_options(korvane_build_flags INTERFACE $<$<COMPILE_LANGUAGE:CXX>:/GR- /EHs-c->
                         /GS- /Z7 /guard:cf)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # clang-cl 19 takes /arch:SSE2 for a Pentium 4 yet leaves the SSE2 macros undefined, which
    # would build the scalar scanner alone: -msse2 defines them.
    target_compile_options(korvane_build_flags INTERFACE /arch:SSE2 /clang:-msse2
                           /clang:-mstack-alignment=16)
  endif()
elseif(WIN32)
  # CodeView debug information for the PDB, naming the build's folders relatively (see
  # korvane_reproducible_compile) so that the bytes do not depend on where the tree was built.
  # No stack protector: its canary would need GCC's libssp, which seeds it through ADVAPI32, or
  # load-time code of the library's own.
  # Control Flow Guard: indirect calls checked, the functions they may reach listed for the
  # loader (the module's own load configuration says where, src/windows_load_config.c).
  target_compile_options(korvane_build_flags INTERFACE -g -gcodeview -fdebug-compilation-dir=.
    -fcoverage-compilation-dir=. -mguard=cf)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # 32-bit Windows promises callers only a 4-byte aligned stack, so clang would realign the
    # stack of every function holding SSE2 values, at the cost of a register. The export
    # realigns once on entry (KORVANE_ENTRY_ALIGN in src/platform.h) and nothing outside the
    # library calls into it, so inside it the stack may be taken as 16-byte aligned.
    target_compile_options(korvane_build_flags INTERFACE -mstack-alignment=16)
  endif()
else()
  # The compile line is recorded in the library, so that a test can see the hardening flags.
  target_compile_options(korvane_build_flags INTERFACE -fstack-protector-strong
    -frecord-gcc-switches $<${KORVANE_IF_OPTIMISED}:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
  # x86 CET: every object marked for indirect-branch tracking and shadow stacks, so that the
  # library carries the marks (see korvane_module_properties).
  if(KORVANE_CET)
    target_compile_options(korvane_build_flags INTERFACE -fcf-protection=full)
  endif()
endif()

function(korvane_module_properties target)
  if(MSVC)
    korvane_msvc_module_properties(${target})
  elseif(WIN32)
    # Korvane.dll: one export from the module-definition file, ASLR, DEP, no SEH handlers on
    # x86, high-entropy ASLR on x64, and nothing from MinGW's run-time DLLs: the C run-time is
    # MSVCR100, named here in place of the driver's default libraries. Its debug information
    # goes to Korvane.pdb beside it, named without a path; -Brepro makes the time stamp and the
    # PDB's signature a hash of the contents. The PDB records the link's command line, so in
    # Korvane's own build the module-definition file and the PDB are named relative to the
    # folder the link runs in, and no path of the build's appears in either file.
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME Korvane)
    set(def ${PROJECT_SOURCE_DIR}/src/Korvane.def)
    set(pdb $<TARGET_FILE_DIR:${target}>/Korvane.pdb)
    if(PROJECT_IS_TOP_LEVEL)
      configure_file(${def} ${PROJECT_BINARY_DIR}/Korvane.def COPYONLY)
      set(def Korvane.def)
      set(pdb Korvane.pdb)
      if(CMAKE_CONFIGURATION_TYPES)
        set(pdb $<CONFIG>/Korvane.pdb)
      endif()
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/Korvane.def)
    target_link_options(${target} PRIVATE -nostartfiles -nodefaultlibs -Wl,${def}
      -Wl,--entry= -Wl,--Xlink=-noentry -Wl,--guard-cf -Wl,--dynamicbase -Wl,--nxcompat
      -Wl,--Xlink=-version:${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
      -Wl,--pdb=${pdb} -Wl,--Xlink=-pdbaltpath:Korvane.pdb
      -Wl,--Xlink=-pdbsourcepath:C:/korvane -Wl,--Xlink=-Brepro)
    target_link_libraries(${target} PRIVATE gcc msvcr100 kernel32)
    # lld keeps the DWARF of the static run-time objects in an image it writes a PDB for; the
    # shipped module carries no debug information of its own, only the PDB's name and signature.
    get_filename_component(llvm_bin ${CMAKE_CXX_COMPILER} DIRECTORY)
    find_program(KORVANE_LLVM_OBJCOPY NAMES llvm-objcopy HINTS ${llvm_bin} REQUIRED)
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND ${KORVANE_LLVM_OBJCOPY} --strip-debug $<TARGET_FILE:${target}>
                       VERBATIM)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      target_link_options(${target} PRIVATE -Wl,--no-seh)
    else()
      target_link_options(${target} PRIVATE -Wl,--high-entropy-va -Wl,--Xlink=-cetcompat)
    endif()
  else()
    set_target_properties(${target} PROPERTIES OUTPUT_NAME Korvane
      LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/Korvane.map)
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/src/Korvane.map -Wl,--as-needed
      -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
    if(KORVANE_CET)
      # Korvane's own builds fail where an object would drop the marks; a user's only warns.
      if(KORVANE_WERROR)
        set(cet_report error)
      else()
        set(cet_report warning)
      endif()
      target_link_options(${target} PRIVATE -nostartfiles -Wl,-z,cet-report=${cet_report})
    endif()
    # A sanitized library leaves the sanitizer's run-time to the program that loads it.
    if(NOT KORVANE_SANITIZE)
      target_link_options(${target} PRIVATE -Wl,-z,defs)
    endif()
  endif()
endfunction()

# llvm-dlltool, from the compiler's LLVM, which writes import libraries in the short format that
# every Windows linker reads, and its name for the target's machine.
macro(korvane_find_dlltool)
  get_filename_component(korvane_llvm_bin ${CMAKE_CXX_COMPILER} DIRECTORY)
  find_program(KORVANE_LLVM_DLLTOOL NAMES llvm-dlltool HINTS ${korvane_llvm_bin} REQUIRED)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(KORVANE_DLLTOOL_MACHINE i386)
  else()
    set(KORVANE_DLLTOOL_MACHINE i386:x86-64)
  endif()
endmacro()

# Korvane.dll linked MSVC-style (clang-cl and lld-link): the same module as the MinGW build's,
# one export, ASLR, DEP, no SEH handlers on x86, its PDB, importing only MSVCR100.dll and
# KERNEL32.dll through import libraries made here from cmake/msvc/*.def. No entry point: the
# library has nothing to set up, and Visual C++'s start-up code would bring its own run-time.
# The linker writes Korvane.lib.
function(korvane_msvc_module_properties target)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME Korvane)
  korvane_find_dlltool()
  set(import_libraries "")
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/korvane-imports)
  foreach(dll msvcr100 kernel32)
    set(def ${PROJECT_SOURCE_DIR}/cmake/msvc/${dll}.def)
    if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
      # x64 names carry no __stdcall decoration.
      file(READ ${def} exports)
      string(REGEX REPLACE "@[0-9]+" "" exports "${exports}")
      set(def ${PROJECT_BINARY_DIR}/korvane-imports/${dll}.def)
      file(WRITE ${def} "${exports}")
    endif()
    set(library ${PROJECT_BINARY_DIR}/korvane-imports/${dll}.lib)
    add_custom_command(OUTPUT ${library}
                       COMMAND ${KORVANE_LLVM_DLLTOOL} -m ${KORVANE_DLLTOOL_MACHINE} -k -d ${def}
                               -l ${library}
                       DEPENDS ${def} COMMENT "Making the import library ${dll}.lib")
    list(APPEND import_libraries ${library})
  endforeach()
  add_custom_target(korvane_import_libraries DEPENDS ${import_libraries})
  add_dependencies(${target} korvane_import_libraries)
  set(pdb $<TARGET_FILE_DIR:${target}>/Korvane.pdb)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/Korvane.def)
  target_link_options(${target} PRIVATE /DEF:${PROJECT_SOURCE_DIR}/src/Korvane.def /NODEFAULTLIB
    /NOENTRY /MANIFEST:NO /DYNAMICBASE /NXCOMPAT /GUARD:CF /DEBUG /OPT:REF /OPT:ICF /PDB:${pdb}
    /PDBALTPATH:Korvane.pdb /Brepro /VERSION:${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_link_options(${target} PRIVATE /SAFESEH:NO /noseh)
  else()
    target_link_options(${target} PRIVATE /HIGHENTROPYVA /CETCOMPAT)
  endif()
  target_link_libraries(${target} PRIVATE ${import_libraries})
endfunction()

# The library's Windows objects name the source and build folders relatively in their debug
# information, and leave the compile's command line out of it: lld's PDB signature, which the
# module carries, is a hash of that information, so two builds of the same tree in different
# folders give the same bytes.
function(korvane_reproducible_compile)
  if(NOT WIN32 OR MSVC OR NOT PROJECT_IS_TOP_LEVEL)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -gno-codeview-command-line
      -ffile-prefix-map=${PROJECT_SOURCE_DIR}=korvane-source -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
  endforeach()
endfunction()
