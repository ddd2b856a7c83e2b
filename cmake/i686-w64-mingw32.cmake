# Cross build for 32-bit Windows with Debian's mingw-w64 toolchain, linked against MSVCR100.dll.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(KORVANE_MINGW_TRIPLET i686-w64-mingw32)
# The -posix variants have std::thread, which the thread tests need.
set(CMAKE_C_COMPILER ${KORVANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVANE_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KORVANE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's built-in specs link msvcrt.dll. A copy of them that names msvcr100 instead, and
# tells the headers which run-time they target, makes every module of the build use MSVCR100.dll.
set(KORVANE_MSVCR100_SPECS "${CMAKE_BINARY_DIR}/msvcr100.specs")
if(NOT EXISTS "${KORVANE_MSVCR100_SPECS}")
  execute_process(COMMAND ${CMAKE_C_COMPILER} -dumpspecs
                  OUTPUT_VARIABLE korvane_specs RESULT_VARIABLE korvane_specs_result)
  if(NOT korvane_specs_result EQUAL 0 OR NOT korvane_specs MATCHES "-lmsvcrt ")
    message(FATAL_ERROR "cannot read the link specs of ${CMAKE_C_COMPILER}")
  endif()
  string(REPLACE "-lmsvcrt " "-lmsvcr100 " korvane_specs "${korvane_specs}")
  string(REGEX REPLACE "\\*cpp:\n" "*cpp:\n-D__MSVCRT_VERSION__=0x1000 " korvane_specs
                       "${korvane_specs}")
  file(WRITE "${KORVANE_MSVCR100_SPECS}" "${korvane_specs}")
endif()

set(CMAKE_C_FLAGS_INIT "-specs=${KORVANE_MSVCR100_SPECS} -msse2")
set(CMAKE_CXX_FLAGS_INIT "-specs=${KORVANE_MSVCR100_SPECS} -msse2")
# Programs carry their C++ run-time statically, so they need no MinGW DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
