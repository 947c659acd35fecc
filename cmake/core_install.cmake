# core_install.cmake: `cmake --install` of the core a game embeds -- its
# headers under <prefix>/include/vantorra (with the repository's own include
# paths: "pattern/pattern_run.h"), its static libraries as
# <prefix>/lib/libvantorra_<part>.a, the CMake package VantorraCore (one
# imported target, Vantorra::core) and the pkg-config file vantorra-core.pc.
# The engine side installs nothing. Needs the core's targets defined before
# it is included; docs/embedding.md shows the use.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The core's libraries as target:installed-name, in link order (a library
# before the ones it uses).
set(VANTORRA_CORE_LIBS
  lsb_pattern:vantorra_pattern
  lsb_bulletml:vantorra_bulletml
  lsb_lang:vantorra_lang
  lsb_script:vantorra_script
  bullet_world:vantorra_world
  io:vantorra_io)
# The folders whose headers are the core's (bulletml/ when the translator has
# a folder of its own).
set(VANTORRA_CORE_HEADER_DIRS io world script lang bulletml pattern)

# The core's interface version, for find_package(VantorraCore 0.1) and
# vantorra-core.pc: the minor number grows when the headers change in a way
# a host must follow (0.x: a newer minor is not taken for an older one).
set(VANTORRA_CORE_VERSION 0.1.0)
set(VANTORRA_INCLUDE_SUBDIR vantorra)
set(VANTORRA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VantorraCore)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "the core's install needs CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR "
                      "relative to the prefix (the package and vantorra-core.pc are relocatable)")
endif()

set(VANTORRA_CORE_LIB_NAMES "")
set(VANTORRA_CORE_PC_LIBS "")
foreach(entry ${VANTORRA_CORE_LIBS})
  string(REPLACE ":" ";" pair ${entry})
  list(GET pair 0 target)
  list(GET pair 1 name)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "core_install.cmake: the core library ${target} is not defined")
  endif()
  # The build keeps its own file names; the installed ones carry the
  # project's prefix, so that "libio.a" meets nothing else in <prefix>/lib.
  install(FILES $<TARGET_FILE:${target}> DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RENAME lib${name}.a COMPONENT core)
  list(APPEND VANTORRA_CORE_LIB_NAMES ${name})
  string(APPEND VANTORRA_CORE_PC_LIBS " -l${name}")
endforeach()

foreach(dir ${VANTORRA_CORE_HEADER_DIRS})
  if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${dir})
    install(DIRECTORY ${CMAKE_SOURCE_DIR}/${dir}/
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${VANTORRA_INCLUDE_SUBDIR}/${dir}
            COMPONENT core FILES_MATCHING PATTERN "*.h")
  endif()
endforeach()

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/VantorraCoreConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/VantorraCoreConfig.cmake
  INSTALL_DESTINATION ${VANTORRA_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/VantorraCoreConfigVersion.cmake
  VERSION ${VANTORRA_CORE_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/VantorraCoreConfig.cmake
              ${CMAKE_BINARY_DIR}/cmake/VantorraCoreConfigVersion.cmake
        DESTINATION ${VANTORRA_CMAKE_DIR} COMPONENT core)

# vantorra-core.pc finds the prefix from where it lies (${pcfiledir}), so a
# `cmake --install --prefix P` anywhere gives a file that is right there.
file(RELATIVE_PATH VANTORRA_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VANTORRA_PC_TO_PREFIX "${VANTORRA_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/vantorra-core.pc.in
  ${CMAKE_BINARY_DIR}/cmake/vantorra-core.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/cmake/vantorra-core.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT core)
