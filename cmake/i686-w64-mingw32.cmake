# Cross build for 32-bit Windows (Korvane.dll, x86) with clang and lld, against MSVCR100.dll.
# SSE2 is the baseline the scanner is built for.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KORVANE_MINGW_TRIPLET i686-w64-mingw32)
set(KORVANE_MINGW_ARCH_FLAGS "-msse2")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-clang.cmake)
