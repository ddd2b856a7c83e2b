# The MSVC-style cross build from Linux, without Visual Studio: LLVM 19's clang-cl for
# KORVANE_MSVC_TARGET (x86_64-pc-windows-msvc, the default, or i686-pc-windows-msvc) and
# lld-link with its defaults:
#   cmake -S . -B build/msvc64 -DCMAKE_TOOLCHAIN_FILE=cmake/clang-cl-msvc.cmake
# No Windows SDK or C run-time exists here: programs bring their own entry point and import
# libraries, and the compiles find the few C run-time declarations Korvane's source needs in
# msvc/include/. On Windows, Visual Studio's clang-cl and lld-link need no tool-chain file.
if(NOT KORVANE_MSVC_TARGET)
  set(KORVANE_MSVC_TARGET x86_64-pc-windows-msvc)
endif()
# CMake's test compiles read this file again: they get the same target.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KORVANE_MSVC_TARGET)
set(CMAKE_SYSTEM_NAME Windows)
if(KORVANE_MSVC_TARGET MATCHES "^i686")
  set(CMAKE_SYSTEM_PROCESSOR X86)
else()
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()
set(KORVANE_LLVM_BIN /usr/lib/llvm-19/bin CACHE PATH "LLVM 19's programs")
set(korvane_llvm_bin ${KORVANE_LLVM_BIN})
set(CMAKE_C_COMPILER ${korvane_llvm_bin}/clang-cl)
set(CMAKE_CXX_COMPILER ${korvane_llvm_bin}/clang-cl)
set(CMAKE_C_COMPILER_TARGET ${KORVANE_MSVC_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${KORVANE_MSVC_TARGET})
set(CMAKE_LINKER ${korvane_llvm_bin}/lld-link)
set(CMAKE_AR ${korvane_llvm_bin}/llvm-lib)
set(CMAKE_MT ${korvane_llvm_bin}/llvm-mt)
set(CMAKE_RC_COMPILER ${korvane_llvm_bin}/llvm-rc)
set(CMAKE_C_FLAGS_INIT "-imsvc ${CMAKE_CURRENT_LIST_DIR}/msvc/include")
set(CMAKE_CXX_FLAGS_INIT "-imsvc ${CMAKE_CURRENT_LIST_DIR}/msvc/include")
# Nothing to link a test program against: the compilers are known to work.
set(CMAKE_C_COMPILER_WORKS ON)
set(CMAKE_CXX_COMPILER_WORKS ON)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# The SDK's import libraries that CMake names by default do not exist here.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "")
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# Without a C or C++ run-time library, only the module builds: no tests, example or benchmark.
set(KORVANE_BUILD_TESTS OFF CACHE BOOL "Build the test suite")
set(KORVANE_BUILD_EXAMPLES OFF CACHE BOOL "Build the example host")
set(KORVANE_BUILD_BENCH OFF CACHE BOOL "Build the benchmark")
