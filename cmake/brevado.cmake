# Compiler settings shared by every Brevado target.
function(brevado_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  brevado_track_sources_for_moc(${target})
  if(BREVADO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # QCoro's awaiters trip this g++ 12 false positive inside coroutine frames.
    target_compile_options(${target} PRIVATE -Wno-mismatched-new-delete)
  endif()
endfunction()

# Ninja builds of CMake 3.25 do not rerun moc when a glob brings a new Q_OBJECT header into an
# existing target (the moc step's time stamp only depends on the headers it saw before), and the
# link then misses the new meta-object. When a target's source list changes, drop that stamp.
function(brevado_track_sources_for_moc target)
  get_target_property(sources ${target} SOURCES)
  list(JOIN sources "\n" text)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt")
  set(previous "")
  if(EXISTS "${list_file}")
    file(READ "${list_file}" previous)
  endif()
  if(NOT previous STREQUAL text)
    file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
    file(WRITE "${list_file}" "${text}")
  endif()
endfunction()

# Precompiled headers: Qt, QCoro and nlohmann-json make up most of what each source parses, so
# each library parses them once. `brevado_precompile(<target> <header>...)` gives the target its
# own; test programs of one kind reuse the first one's (REUSE_FROM), as they are compiled alike.
set(BREVADO_PCH_HEADERS
  <QByteArray> <QDir> <QFile> <QHash> <QList> <QMap> <QObject> <QPointer> <QRegularExpression>
  <QSet> <QString> <QStringList> <QTimer> <nlohmann/json.hpp>
  <algorithm> <cmath> <functional> <memory> <optional> <vector>)
set(BREVADO_PCH_QCORO <qcorotask.h>)
set(BREVADO_PCH_TESTS <QSignalSpy> <QTemporaryDir> <QTest>)

function(brevado_precompile target)
  target_precompile_headers(${target} PRIVATE ${BREVADO_PCH_HEADERS} ${ARGN})
endfunction()

# `brevado_static_and_shared(<name>)`: from the object library <name>_objects, compiled once, the
# static library <name>, which the programs link, and the shared library <name>_shared, which the
# test programs share: one copy of the code and its debug information on disk, and short links,
# however many test programs there are.
function(brevado_static_and_shared name)
  add_library(${name} STATIC)
  target_link_libraries(${name} PUBLIC ${name}_objects)
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  if(NOT BREVADO_FUZZ)
    add_library(${name}_shared SHARED)
    target_link_libraries(${name}_shared PUBLIC ${name}_objects)
    set_target_properties(${name}_shared PROPERTIES AUTOMOC OFF
      LIBRARY_OUTPUT_DIRECTORY "${BREVADO_TEST_LIB_DIR}")
  endif()
endfunction()
