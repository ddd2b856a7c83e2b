# Cross build for 64-bit Windows (Korvane.dll, x64) with clang and lld, against MSVCR100.dll.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(KORVANE_MINGW_TRIPLET x86_64-w64-mingw32)
set(KORVANE_MINGW_ARCH_FLAGS "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-clang.cmake)
