# An MSVC-style tool chain without Visual Studio: clang-cl for KORVANE_MSVC_TARGET
# (i686-pc-windows-msvc or x86_64-pc-windows-msvc) and lld-link with its defaults. No Windows
# SDK or C run-time exists here, so programs bring their own entry point and import libraries.
set(CMAKE_SYSTEM_NAME Windows)
if(KORVANE_MSVC_TARGET MATCHES "^i686")
  set(CMAKE_SYSTEM_PROCESSOR X86)
else()
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()
execute_process(COMMAND llvm-config --bindir OUTPUT_VARIABLE korvane_llvm_bin
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CMAKE_C_COMPILER ${korvane_llvm_bin}/clang-cl)
set(CMAKE_C_COMPILER_TARGET ${KORVANE_MSVC_TARGET})
set(CMAKE_LINKER ${korvane_llvm_bin}/lld-link)
set(CMAKE_AR ${korvane_llvm_bin}/llvm-lib)
set(CMAKE_MT ${korvane_llvm_bin}/llvm-mt)
set(CMAKE_RC_COMPILER ${korvane_llvm_bin}/llvm-rc)
# Nothing to link a test program against: the compiler is known to work.
set(CMAKE_C_COMPILER_WORKS ON)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
