# Object libraries that every filter library and every test program links.
set(KRV_CORE_OBJECTS
    $<TARGET_OBJECTS:krv_platform>
    $<TARGET_OBJECTS:krv_shell>
    $<TARGET_OBJECTS:krv_runtime>
    $<TARGET_OBJECTS:krv_document>)
# The standard fonts' widths: measured by the graphics reader, printed with by the
# PostScript writer.
set(KRV_STDFONT_WIDTHS_OBJECTS $<TARGET_OBJECTS:krv_stdfont_widths>)
set(KRV_GRAPHICS_OBJECTS $<TARGET_OBJECTS:krv_graphics> ${KRV_STDFONT_WIDTHS_OBJECTS})
# The PDF graphics writer runs the 3-D model converter for version-3 files.
set(KRV_PDFGRAPHICS_OBJECTS $<TARGET_OBJECTS:krv_pdfgraphics> $<TARGET_OBJECTS:krv_model3d>)
set(KRV_LAYOUT_OBJECTS $<TARGET_OBJECTS:krv_layout>)

# krv_add_filter(<target> OUTPUT_NAME <file name without .so> [EXPORTS <map>] SOURCES ...
#                OBJECTS ...)
# A filter library exports exactly the names in its version script (shell/exports.map
# unless EXPORTS names another).
function(krv_add_filter target)
  cmake_parse_arguments(F "" "OUTPUT_NAME;EXPORTS" "SOURCES;OBJECTS" ${ARGN})
  if(NOT F_EXPORTS)
    set(F_EXPORTS ${CMAKE_SOURCE_DIR}/shell/exports.map)
  endif()
  add_library(${target} SHARED ${F_SOURCES} ${F_OBJECTS})
  set_target_properties(${target} PROPERTIES
      PREFIX "" OUTPUT_NAME ${F_OUTPUT_NAME} SUFFIX ".so"
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
      LINK_DEPENDS ${F_EXPORTS})
  target_link_options(${target} PRIVATE
      -Wl,--version-script=${F_EXPORTS} -Wl,-Bsymbolic)
  # A sanitizer build leaves the sanitizer runtime to the host program that loads the
  # library, so only the normal build can insist on no undefined symbols.
  if(NOT KRV_SANITIZE AND NOT KRV_TSAN)
    target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,-z,defs)
  endif()
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS} pthread rt)
endfunction()

# krv_add_subsystem(<target>): an object library of every .cpp in the current folder,
# except *_profile.cpp (a deliverable's own profile, linked only into that deliverable).
function(krv_add_subsystem target)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_profile\\.cpp$")
  if(NOT sources)
    set(empty ${CMAKE_BINARY_DIR}/empty_${target}.cpp)
    file(WRITE ${empty} "// no sources yet\n")
    set(sources ${empty})
  endif()
  add_library(${target} OBJECT ${sources})
endfunction()

# krv_add_filter16(<target> OUTPUT_NAME <file name without .so> SOURCES ... OBJECTS ...)
# A library of the 16-bit hosting model: the subsystem objects of its 32-bit-model sibling,
# the 16-bit host binding, its own profile, the 16-bit exports, and the sys16 service that
# it shares with its host (found beside it).
function(krv_add_filter16 target)
  cmake_parse_arguments(F "" "OUTPUT_NAME" "SOURCES;OBJECTS" ${ARGN})
  krv_add_filter(${target} OUTPUT_NAME ${F_OUTPUT_NAME}
      EXPORTS ${CMAKE_SOURCE_DIR}/host16/exports.map
      SOURCES ${F_SOURCES} OBJECTS $<TARGET_OBJECTS:krv_host16> ${F_OBJECTS})
  target_link_libraries(${target} PRIVATE sys16)
  set_target_properties(${target} PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()
