# Shared part of the Windows cross builds: clang and lld for KORVANE_MINGW_TRIPLET, with the
# mingw-w64 headers and libraries and the C++ library of Debian's posix-threads mingw GCC, every
# module linked against MSVCR100.dll. lld can write a PDB beside a module.
set(CMAKE_SYSTEM_NAME Windows)

# LLVM 19 (Debian's clang-19, lld-19 and llvm-19): its lld writes the export directory from
# ordinal 1, as MSVC's and GNU's linkers do, and its clang can leave the command line out of the
# debug information. The build's LLVM tools (llvm-objcopy, llvm-dlltool) come from the same
# folder.
set(KORVANE_LLVM_BIN /usr/lib/llvm-19/bin CACHE PATH "LLVM 19's programs")
if(NOT EXISTS "${KORVANE_LLVM_BIN}/clang" OR NOT EXISTS "${KORVANE_LLVM_BIN}/ld.lld")
  message(FATAL_ERROR "no clang and lld in ${KORVANE_LLVM_BIN}: install Debian's clang-19, "
                      "lld-19 and llvm-19 (make deps does)")
endif()
set(CMAKE_C_COMPILER ${KORVANE_LLVM_BIN}/clang)
set(CMAKE_CXX_COMPILER ${KORVANE_LLVM_BIN}/clang++)
set(CMAKE_C_COMPILER_TARGET ${KORVANE_MINGW_TRIPLET})
set(CMAKE_CXX_COMPILER_TARGET ${KORVANE_MINGW_TRIPLET})
set(CMAKE_RC_COMPILER ${KORVANE_MINGW_TRIPLET}-windres)
# The mingw-w64 tree is the sysroot, so that no header or library of the host's leaks in.
set(CMAKE_SYSROOT /usr/${KORVANE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${KORVANE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The posix-threads GCC's folder holds libstdc++ (with std::thread, which the thread tests
# need), libgcc and libssp; clang does not find it on its own.
file(GLOB KORVANE_MINGW_GCC_DIRS LIST_DIRECTORIES true "/usr/lib/gcc/${KORVANE_MINGW_TRIPLET}/*-posix")
list(SORT KORVANE_MINGW_GCC_DIRS COMPARE NATURAL ORDER DESCENDING)
list(GET KORVANE_MINGW_GCC_DIRS 0 KORVANE_MINGW_GCC_DIR)
if(NOT IS_DIRECTORY "${KORVANE_MINGW_GCC_DIR}/include/c++")
  message(FATAL_ERROR "no posix-threads mingw-w64 GCC for ${KORVANE_MINGW_TRIPLET}: install "
                      "the g++-mingw-w64 package for it")
endif()
# Searched before clang's own guess at a C++ library, which for this target finds none.
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
    ${KORVANE_MINGW_GCC_DIR}/include/c++
    ${KORVANE_MINGW_GCC_DIR}/include/c++/${KORVANE_MINGW_TRIPLET}
    ${KORVANE_MINGW_GCC_DIR}/include/c++/backward)

# The driver links -lmsvcrt. A folder searched first, in which libmsvcrt.a is MSVCR100's import
# library, makes every module of the build use MSVCR100.dll; the definition tells the headers
# which run-time they target.
set(KORVANE_MSVCR100_DIR "${CMAKE_BINARY_DIR}/msvcr100")
if(NOT EXISTS "${KORVANE_MSVCR100_DIR}/libmsvcrt.a")
  file(MAKE_DIRECTORY "${KORVANE_MSVCR100_DIR}")
  file(COPY_FILE "/usr/${KORVANE_MINGW_TRIPLET}/lib/libmsvcr100.a"
       "${KORVANE_MSVCR100_DIR}/libmsvcrt.a")
endif()

set(CMAKE_C_FLAGS_INIT "-D__MSVCRT_VERSION__=0x1000 ${KORVANE_MINGW_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
set(KORVANE_MINGW_LINK_FLAGS "-fuse-ld=lld -L${KORVANE_MINGW_GCC_DIR}")
# Korvane.dll names its C run-time itself (see korvane_module_properties).
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${KORVANE_MINGW_LINK_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${KORVANE_MINGW_LINK_FLAGS}")
# Programs carry their C and C++ run-time support statically, so they need no MinGW DLL beside
# them; the posix-threads libstdc++ needs winpthreads.
set(CMAKE_EXE_LINKER_FLAGS_INIT "${KORVANE_MINGW_LINK_FLAGS} -L${KORVANE_MSVCR100_DIR} -static -lpthread")
