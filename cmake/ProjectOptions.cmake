# Common compile settings for every target of the project.
add_library(orv_options INTERFACE)
# Headers are included with their folder: #include "platform/Registry.h".
target_include_directories(orv_options INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
target_compile_options(orv_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wcast-align
  -Woverloaded-virtual -Wimplicit-fallthrough)
target_compile_definitions(orv_options INTERFACE
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
if(ORV_WERROR)
  target_compile_options(orv_options INTERFACE -Werror)
endif()
if(ORV_SANITIZE)
  target_compile_options(orv_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(orv_options INTERFACE -fsanitize=address,undefined)
endif()

# orv_add_library(<name> [WIDGETS] SOURCES ... DEPENDS ...)
# Declares one static library of a source folder. Logic libraries link Qt Core only;
# WIDGETS adds Qt Widgets and Print Support for windows and controls.
function(orv_add_library name)
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC orv_options Qt6::Core ${ARG_DEPENDS})
  if(ARG_WIDGETS)
    target_link_libraries(${name} PUBLIC Qt6::Widgets Qt6::PrintSupport)
  endif()
endfunction()
