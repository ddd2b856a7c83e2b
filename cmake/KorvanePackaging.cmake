# Install rules, the CMake and pkg-config packages and the MSVC import library. A parent project
# that builds Korvane as a subproject installs none of it unless it sets KORVANE_INSTALL.
option(KORVANE_INSTALL "Install Korvane's library, header and packages" ${PROJECT_IS_TOP_LEVEL})
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Korvane)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KorvaneConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/KorvaneConfig.cmake
                              INSTALL_DESTINATION ${KORVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KorvaneConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)

if(WIN32 AND KORVANE_SHARED AND NOT MSVC)
  # Korvane.lib, for MSVC-style linkers, in their short import-library format (which /SAFESEH
  # accepts), made from the module-definition file, which ships too; and the module's PDB.
  korvane_find_dlltool()
  set(KORVANE_MSVC_IMPLIB ${PROJECT_BINARY_DIR}/Korvane.lib)
  add_custom_command(OUTPUT ${KORVANE_MSVC_IMPLIB}
                     COMMAND ${KORVANE_LLVM_DLLTOOL} -m ${KORVANE_DLLTOOL_MACHINE}
                             -d ${PROJECT_SOURCE_DIR}/src/Korvane.def -D Korvane.dll
                             -l ${KORVANE_MSVC_IMPLIB}
                     DEPENDS ${PROJECT_SOURCE_DIR}/src/Korvane.def
                     COMMENT "Making the MSVC import library Korvane.lib")
  add_custom_target(korvane_msvc_implib ALL DEPENDS ${KORVANE_MSVC_IMPLIB})
  set(KORVANE_INSTALLED_IMPLIB ${KORVANE_MSVC_IMPLIB})
endif()

if(NOT KORVANE_INSTALL)
  return()
endif()

install(TARGETS Korvane EXPORT KorvaneTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/Korvane.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT KorvaneTargets NAMESPACE Korvane:: DESTINATION ${KORVANE_CMAKE_DIR})
install(FILES ${PROJECT_BINARY_DIR}/KorvaneConfig.cmake
              ${PROJECT_BINARY_DIR}/KorvaneConfigVersion.cmake
        DESTINATION ${KORVANE_CMAKE_DIR})
if(WIN32 AND KORVANE_SHARED)
  install(FILES ${KORVANE_INSTALLED_IMPLIB} ${PROJECT_SOURCE_DIR}/src/Korvane.def
          DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES $<TARGET_FILE_DIR:Korvane>/Korvane.pdb DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The documents go to a folder of Korvane's own, where they cannot collide with another
# project's in a shared prefix. (GNUInstallDirs' DOCDIR is named after whichever project
# included it first, so it is not used.)
set(KORVANE_DOCS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
                 ${PROJECT_SOURCE_DIR}/LICENSE)
set(KORVANE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/Korvane)
if(WIN32)
  # What someone who only downloads the zip needs to know, for this module's architecture: the
  # release zip carries it at its top (cmake/package.py).
  if(KORVANE_TARGET_NAME STREQUAL win32)
    set(KORVANE_WINDOWS_ARCH x86)
    set(KORVANE_WINDOWS_OTHER_ARCH x64)
    set(KORVANE_WINDOWS_BITS 32)
    set(KORVANE_WINDOWS_OTHER_ZIP win64)
  else()
    set(KORVANE_WINDOWS_ARCH x64)
    set(KORVANE_WINDOWS_OTHER_ARCH x86)
    set(KORVANE_WINDOWS_BITS 64)
    set(KORVANE_WINDOWS_OTHER_ZIP win32)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/README-Windows.txt.in
                 ${PROJECT_BINARY_DIR}/README-Windows.txt @ONLY NEWLINE_STYLE CRLF)
else()
  # Users of the static library need its definition too.
  set(KORVANE_PC_CFLAGS "")
  if(NOT KORVANE_SHARED)
    set(KORVANE_PC_CFLAGS " -DKORVANE_STATIC")
  endif()
  # The .pc file finds the prefix from where it lies, as many folders up as the libdir is deep
  # (one for lib, two for Debian's lib/x86_64-linux-gnu), so that an installed tree can move;
  # an absolute libdir or includedir is named as it is.
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(KORVANE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  else()
    file(RELATIVE_PATH korvane_pc_up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
    string(REGEX REPLACE "/$" "" korvane_pc_up "${korvane_pc_up}")
    set(KORVANE_PC_PREFIX "\${pcfiledir}/${korvane_pc_up}")
  endif()
  foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
      set(KORVANE_PC_${kind} "${CMAKE_INSTALL_${kind}}")
    else()
      set(KORVANE_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
    endif()
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/korvane.pc.in ${PROJECT_BINARY_DIR}/korvane.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/korvane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
install(FILES ${KORVANE_DOCS} DESTINATION ${KORVANE_DOC_DIR})

# What `make package` (cmake/package.py) archives this build as: its name, version (with -dev
# before the release) and kind, then the files the archive carries at its top.
if(PROJECT_IS_TOP_LEVEL)
  if(WIN32)
    set(korvane_package
        "Korvane-${KORVANE_PACKAGE_VERSION}-${KORVANE_TARGET_NAME} ${KORVANE_PACKAGE_VERSION} zip"
        "${PROJECT_BINARY_DIR}/README-Windows.txt")
  else()
    set(korvane_package "Korvane-${KORVANE_PACKAGE_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}"
                        "${KORVANE_PACKAGE_VERSION} tar.gz")
  endif()
  string(JOIN " " korvane_package ${korvane_package})
  file(WRITE ${PROJECT_BINARY_DIR}/korvane-package.txt "${korvane_package}\n")
endif()
