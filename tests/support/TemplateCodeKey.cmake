# cmake -DLIST=<file of paths> -DEXTRA=<file> -DTREE=<build tree> -DLIBRARIES=<file of paths>
#       -DOUTPUT=<source> -P TemplateCodeKey.cmake
# Writes OUTPUT, a source defining orv::test::templateCodeKey() (a hash of every file LIST names and of
# the text in EXTRA), orv::test::templateBuildTree() (TREE) and orv::test::templateLibraries() (the
# shared libraries LIBRARIES names, one a line). OUTPUT is rewritten only when it changes, so that an
# unchanged hash compiles and links nothing again.
file(STRINGS "${LIST}" files)
file(READ "${EXTRA}" all)
foreach(path IN LISTS files)
  if(EXISTS "${path}")
    file(SHA1 "${path}" hash)
  else()
    set(hash "missing")
  endif()
  string(APPEND all "${path} ${hash}\n")
endforeach()
string(SHA1 key "${all}")
file(STRINGS "${LIBRARIES}" libraries)
set(library_list "")
foreach(library IN LISTS libraries)
  string(APPEND library_list "\"${library}\\n\"")
endforeach()
set(content "// Made by tests/support/TemplateCodeKey.cmake when the tests are built.
namespace orv::test {
const char* templateCodeKey() { return \"${key}\"; }
const char* templateBuildTree() { return \"${TREE}\"; }
const char* templateLibraries() { return \"\"${library_list}; }
} // namespace orv::test
")
set(previous "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
