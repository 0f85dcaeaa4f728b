# Windows test programs cross-built with mingw-w64 and run under Wine as CTest tests.
#
# brevado_add_wine_test(<test>
#   SOURCE_DIR <dir>        a CMake project building the program (gets BREVADO_SOURCE_DIR,
#                           BREVADO_WERROR and the mingw-w64 toolchain)
#   PROGRAM <name.exe>      the program, relative to that project's build folder
#   [ARGS <arg>...]         its command-line arguments
#   [SCREEN <WxH>]          run on a private X server with a screen that large (default: Wine's
#                           null display driver, 1024 x 768)
#   [REG <key> <name> <type> <data>...]  registry values written in the fresh Wine prefix first
#   [CMAKE_ARGS <arg>...]   more cache settings for the project
#   [LAUNCHER <command>...])  a command that runs the Wine call given after it (e.g. a script that
#                           starts a simulated pedal first)
#
# Without the cross compiler or Wine the test is still listed and reports itself skipped.
include_guard(GLOBAL)
include(ExternalProject)

set(BREVADO_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(BREVADO_MINGW_CXX_PROGRAM ${BREVADO_MINGW_CXX})
find_program(BREVADO_WINE_PROGRAM NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(BREVADO_WINE_PROGRAM NAMES wine64 wine)

function(brevado_add_wine_test test)
  cmake_parse_arguments(PARSE_ARGV 1 WINE "" "SOURCE_DIR;PROGRAM;SCREEN" "ARGS;REG;CMAKE_ARGS;LAUNCHER")
  if(NOT BREVADO_MINGW_CXX_PROGRAM OR NOT BREVADO_WINE_PROGRAM)
    add_test(NAME ${test} COMMAND sh -c
      "echo 'SKIP: ${BREVADO_MINGW_CXX} or Wine is not installed (bash scripts/setup installs them)'; exit 77")
    set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE 77)
    return()
  endif()

  set(build_dir "${CMAKE_BINARY_DIR}/windows/${test}")
  set(launcher "")
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    set(launcher "-DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
  ExternalProject_Add(${test}_windows
    SOURCE_DIR "${WINE_SOURCE_DIR}"
    BINARY_DIR "${build_dir}"
    CMAKE_ARGS
      "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake"
      "-DCMAKE_BUILD_TYPE=Release"
      "-DBREVADO_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
      "-DBREVADO_WERROR=${BREVADO_WERROR}"
      ${launcher}
      ${WINE_CMAKE_ARGS}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS "${build_dir}/${WINE_PROGRAM}")

  set(options --prefix "${build_dir}/wine-prefix")
  if(WINE_SCREEN)
    list(APPEND options --screen "${WINE_SCREEN}")
  endif()
  list(LENGTH WINE_REG count)
  math(EXPR rest "${count} % 4")
  if(NOT rest EQUAL 0)
    message(FATAL_ERROR "brevado_add_wine_test(${test}): REG takes groups of key, name, type and data")
  endif()
  while(count GREATER 0)
    list(POP_FRONT WINE_REG key name type data)
    list(APPEND options --reg "${key}" "${name}" "${type}" "${data}")
    math(EXPR count "${count} - 4")
  endwhile()
  add_test(NAME ${test} COMMAND ${WINE_LAUNCHER} bash "${CMAKE_SOURCE_DIR}/scripts/wine-test"
    ${options} "${build_dir}/${WINE_PROGRAM}" ${WINE_ARGS})
  set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endfunction()
