# An MSVC-style tool chain without Visual Studio: LLVM 19's clang-cl for KORVANE_MSVC_TARGET
# (i686-pc-windows-msvc or x86_64-pc-windows-msvc) and lld-link with its defaults. No Windows
# SDK or C run-time exists here: programs bring their own entry point and import libraries,
# and the compiles find the few C run-time declarations Korvane's source needs in msvc-crt/.
set(CMAKE_SYSTEM_NAME Windows)
if(KORVANE_MSVC_TARGET MATCHES "^i686")
  set(CMAKE_SYSTEM_PROCESSOR X86)
else()
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()
set(korvane_llvm_bin /usr/lib/llvm-19/bin)
set(CMAKE_C_COMPILER ${korvane_llvm_bin}/clang-cl)
set(CMAKE_CXX_COMPILER ${korvane_llvm_bin}/clang-cl)
set(CMAKE_C_COMPILER_TARGET ${KORVANE_MSVC_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${KORVANE_MSVC_TARGET})
set(CMAKE_LINKER ${korvane_llvm_bin}/lld-link)
set(CMAKE_AR ${korvane_llvm_bin}/llvm-lib)
set(CMAKE_MT ${korvane_llvm_bin}/llvm-mt)
set(CMAKE_RC_COMPILER ${korvane_llvm_bin}/llvm-rc)
set(CMAKE_C_FLAGS_INIT "-imsvc ${CMAKE_CURRENT_LIST_DIR}/msvc-crt")
set(CMAKE_CXX_FLAGS_INIT "-imsvc ${CMAKE_CURRENT_LIST_DIR}/msvc-crt")
# Nothing to link a test program against: the compilers are known to work.
set(CMAKE_C_COMPILER_WORKS ON)
set(CMAKE_CXX_COMPILER_WORKS ON)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# The SDK's import libraries that CMake names by default do not exist here.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "")
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
