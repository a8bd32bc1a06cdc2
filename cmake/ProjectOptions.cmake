# Common compile settings for every target of the project.
add_library(orv_options INTERFACE)
# Headers are included with their folder: #include "platform/Registry.h".
target_include_directories(orv_options INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
target_compile_options(orv_options INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough)
# A local that hides another local. Clang (the test build, tools/run-tests) has no warning for that alone:
# its -Wshadow also reports parameters named like a member, which the classes' interfaces do on purpose.
# With Clang only a lambda's local that hides one of the enclosing function is reported.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(orv_options INTERFACE -Wshadow-uncaptured-local)
else()
  target_compile_options(orv_options INTERFACE -Wshadow=local)
endif()
target_compile_definitions(orv_options INTERFACE
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
if(ORV_WERROR)
  target_compile_options(orv_options INTERFACE -Werror)
endif()
# The sanitizers: AddressSanitizer and UndefinedBehaviorSanitizer in the project's libraries, programs
# and tools. A test program's own sources (targets with the property ORV_TEST_CODE, tests/CMakeLists.txt)
# are compiled without them: their checks of the Google Test and Qt code the test macros expand to made
# up nearly half of a test file's compile time (AddressSanitizer alone a quarter, on a two-core machine
# more than a minute of the whole build), while the code under test, in the libraries, keeps them. Every
# program still links the sanitizers' run time: leaks and wrong frees of test code are still found.
if(ORV_SANITIZE)
  set(orv_not_test_code "$<NOT:$<BOOL:$<TARGET_PROPERTY:ORV_TEST_CODE>>>")
  target_compile_options(orv_options INTERFACE
    -fno-omit-frame-pointer
    "$<${orv_not_test_code}:-fsanitize=address>"
    "$<${orv_not_test_code}:-fsanitize=undefined>"
    "$<${orv_not_test_code}:-fno-sanitize-recover=undefined>")
  target_link_options(orv_options INTERFACE -fsanitize=address,undefined)
  # A faster linker than the default one for the large sanitized objects, a few hundred links per build:
  # with GCC the gold linker of binutils (test_storage: 0.42 s instead of 0.90 s), with Clang its own
  # (gold: as fast, but a warning for each of the sanitizer run time's local symbols at every link).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_link_options(orv_options INTERFACE -fuse-ld=lld)
  else()
    target_link_options(orv_options INTERFACE -fuse-ld=gold)
  endif()
  # Test code that starts the project's programs needs to know they carry the sanitizers (their address
  # space is far larger than their memory), though it is compiled without them itself.
  target_compile_definitions(orv_options INTERFACE ORV_SANITIZED_PROGRAMS)
endif()

# The Qt Core and standard headers nearly every file includes are compiled once per build (precompiled
# header of orv_pch) and reused by every library; the tests reuse one of their own with Google Test
# (tests/CMakeLists.txt); every user shares the owner's compile settings (-Winvalid-pch reports one that
# does not). Only Qt Core goes in, so a logic library still cannot reach a widget header unnoticed.
# tools/run-tests switches it on: there one test program with what it links took 25 % less compile time
# with it (764 instead of 1014 CPU-s, unoptimised with the sanitizers). Off by default: developers' builds
# mostly take their compilations from ccache.
# The test build links the project's libraries as shared libraries: each of the hundred test programs
# then holds only its own code instead of a copy of every library it uses (with the sanitizers and debug
# information, a statically linked test program is larger than a hundred megabytes).
option(ORV_SHARED_LIBS "Build the project's libraries as shared libraries" OFF)
if(ORV_SHARED_LIBS)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

# A library's sources are compiled as one file (CMake's unity build): with the sanitizers, most of a
# source's compile time goes to what every file repeats (the Qt and standard headers and their inline
# functions), so a library compiled as one file takes about half the CPU time of its files apart. Hence
# the rule for a library's sources: what a file declares for itself (in its anonymous namespace, static)
# carries a name no other file of the library declares, such as the file's name as a prefix or suffix;
# a file that cannot share a compilation is marked SKIP_UNITY_BUILD_INCLUSION beside its library.
# ORV_UNITY_LIBS=OFF compiles every file apart (quicker rebuilds of one changed file).
option(ORV_UNITY_LIBS "Compile each library's sources as one file" ON)
option(ORV_PCH "Precompile the Qt Core and standard headers" OFF)
set(ORV_PCH_HEADERS
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QIODevice> <QList>
  <QMap> <QObject> <QString> <QStringList> <QVariant>
  <algorithm> <functional> <memory> <string> <vector>)
# With ccache, a compilation using a precompiled header is cached only when ccache may ignore the
# header's time stamps and __DATE__/__TIME__ (none of our code uses them).
if(ORV_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache$")
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

if(ORV_PCH)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/orv_pch.cpp
       CONTENT "// Owner of the precompiled header the libraries share.\n")
  add_library(orv_pch STATIC ${PROJECT_BINARY_DIR}/orv_pch.cpp)
  target_link_libraries(orv_pch PRIVATE orv_options Qt6::Core)
  target_precompile_headers(orv_pch PRIVATE ${ORV_PCH_HEADERS})
endif()

# orv_optimise_signal_loops(<result> [TARGET <target>]): whether signal loops are compiled with -O1
# (see SIGNAL_LOOPS below); with TARGET, that target's own sources are then.
function(orv_optimise_signal_loops result)
  cmake_parse_arguments(ARG "" "TARGET" "" ${ARGN})
  # Not named after a constant: if() takes a name such as "on" or "yes" as the constant, never as the
  # variable, and every build got -O1, the optimised ones too.
  set(raise_to_o1 OFF)
  if(ORV_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(raise_to_o1 ON)
  endif()
  if(raise_to_o1 AND ARG_TARGET)
    target_compile_options(${ARG_TARGET} PRIVATE -O1)
  endif()
  set(${result} ${raise_to_o1} PARENT_SCOPE)
endfunction()

# orv_add_library(<name> [WIDGETS] [SIGNAL_LOOPS] SOURCES ... DEPENDS ...)
# Declares one static library of a source folder. Logic libraries link Qt Core only;
# WIDGETS adds Qt Widgets and Print Support for windows and controls.
# SIGNAL_LOOPS: the library's time goes to loops over signal samples (filters, beat detection). In the
# unoptimised sanitizer build (tools/run-tests) it is still compiled with -O1, keeping the sanitizers:
# unoptimised, its loops took about half the CPU time of the Holter evaluation and of the analysis tests,
# while -O1 adds a few seconds to its compilation. -O1 keeps IEEE arithmetic (no fused multiply-add on
# the default target, no reassociation), so results stay those of the other builds.
function(orv_add_library name)
  cmake_parse_arguments(ARG "WIDGETS;SIGNAL_LOOPS" "" "SOURCES;DEPENDS" ${ARGN})
  set(optimise_loops OFF)
  if(ARG_SIGNAL_LOOPS)
    orv_optimise_signal_loops(optimise_loops)
  endif()
  if(ORV_SHARED_LIBS)
    add_library(${name} SHARED ${ARG_SOURCES})
    # Installed beside each other in the program folder's lib/ (app/CMakeLists.txt).
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN")
    set_property(GLOBAL APPEND PROPERTY ORV_SHARED_LIBRARIES ${name})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PUBLIC orv_options Qt6::Core ${ARG_DEPENDS})
  if(ARG_WIDGETS)
    target_link_libraries(${name} PUBLIC Qt6::Widgets Qt6::PrintSupport)
  endif()
  if(optimise_loops)
    target_compile_options(${name} PRIVATE -O1)
  endif()
  # The shared precompiled header is compiled unoptimised; the compiler refuses it at -O1.
  if(ORV_PCH AND NOT optimise_loops)
    target_precompile_headers(${name} REUSE_FROM orv_pch)
  endif()
  if(ORV_UNITY_LIBS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
endfunction()
