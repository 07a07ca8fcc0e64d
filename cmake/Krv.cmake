# The build graph. Each folder is an object library (krv_add_subsystem) that names the
# object libraries its code calls (LINKS); a deliverable (krv_add_filter ... LINKS) gets
# the objects of everything it reaches through them and nothing else.
#
# Subsystem 1 is two folders that call each other: krv_shell links krv_runtime, so linking
# the shell brings the whole of it.

# Object lists for programs that link a fixed set instead of the graph: every subsystem
# under the filters, then the graphics reader, the PDF graphics writer and the document
# filters.
set(KRV_CORE_OBJECTS
    $<TARGET_OBJECTS:krv_platform>
    $<TARGET_OBJECTS:krv_shell>
    $<TARGET_OBJECTS:krv_runtime>
    $<TARGET_OBJECTS:krv_codepage>)
# The standard fonts' widths: measured by the graphics reader, printed with by the
# PostScript writer.
set(KRV_STDFONT_WIDTHS_OBJECTS $<TARGET_OBJECTS:krv_stdfont_widths>)
set(KRV_GRAPHICS_OBJECTS $<TARGET_OBJECTS:krv_graphics> ${KRV_STDFONT_WIDTHS_OBJECTS})
# The PDF graphics writer runs the 3-D model converter for version-3 files.
set(KRV_PDFGRAPHICS_OBJECTS $<TARGET_OBJECTS:krv_pdfgraphics> $<TARGET_OBJECTS:krv_model3d>)
set(KRV_LAYOUT_OBJECTS $<TARGET_OBJECTS:krv_layout>)
set(KRV_DOCUMENT_FILTER_OBJECTS $<TARGET_OBJECTS:krv_postscript> $<TARGET_OBJECTS:krv_stdfont>
    $<TARGET_OBJECTS:krv_docfilter> $<TARGET_OBJECTS:krv_pdfdocument>)

# krv_add_subsystem(<target> [SOURCES <file>...] [EXCLUDE <file>...] [LINKS <target>...]):
# an object library of the SOURCES given, or else of every .cpp in the current folder
# except *_profile.cpp (a deliverable's own profile, linked only into that deliverable)
# and the EXCLUDE files (another target's in the same folder).
function(krv_add_subsystem target)
  cmake_parse_arguments(S "" "" "SOURCES;EXCLUDE;LINKS" ${ARGN})
  if(S_SOURCES)
    set(sources ${S_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "_profile\\.cpp$")
    foreach(excluded ${S_EXCLUDE})
      list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
    endforeach()
  endif()
  if(NOT sources)
    set(empty ${CMAKE_BINARY_DIR}/empty_${target}.cpp)
    file(WRITE ${empty} "// no sources yet\n")
    set(sources ${empty})
  endif()
  add_library(${target} OBJECT ${sources})
  if(S_LINKS)
    target_link_libraries(${target} PUBLIC ${S_LINKS})
  endif()
endfunction()

# krv_objects_of(<variable> <target>...): the objects of the object libraries given and of
# every object library they link, directly or not, each once.
function(krv_objects_of variable)
  set(seen "")
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue target)
    if(target IN_LIST seen OR NOT TARGET ${target})
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "OBJECT_LIBRARY")
      continue()
    endif()
    list(APPEND seen ${target})
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(APPEND queue ${links})
    endif()
  endwhile()
  set(objects "")
  foreach(target ${seen})
    list(APPEND objects $<TARGET_OBJECTS:${target}>)
  endforeach()
  set(${variable} ${objects} PARENT_SCOPE)
endfunction()
# The tagged document reader, over the layout engine.
set(KRV_DOCREADER_OBJECTS $<TARGET_OBJECTS:krv_document>)

# krv_add_filter(<target> OUTPUT_NAME <file name without .so> [EXPORTS <map>] SOURCES ...
#                [LINKS ...] [OBJECTS ...]): a filter library of its own sources (its profile
# and resources), the objects of the subsystems it LINKS (with all they link) and any
# further OBJECTS. It exports exactly the names in its version script (shell/exports.map
# unless EXPORTS names another).
function(krv_add_filter target)
  cmake_parse_arguments(F "" "OUTPUT_NAME;EXPORTS" "SOURCES;OBJECTS;LINKS" ${ARGN})
  if(NOT F_EXPORTS)
    set(F_EXPORTS ${CMAKE_SOURCE_DIR}/shell/exports.map)
  endif()
  set(linked "")
  if(F_LINKS)
    krv_objects_of(linked ${F_LINKS})
  endif()
  list(APPEND linked ${F_OBJECTS})
  list(REMOVE_DUPLICATES linked)
  add_library(${target} SHARED ${F_SOURCES} ${linked})
  set_target_properties(${target} PROPERTIES
      PREFIX "" OUTPUT_NAME ${F_OUTPUT_NAME} SUFFIX ".so"
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
      LINK_DEPENDS ${F_EXPORTS})
  target_link_options(${target} PRIVATE
      -Wl,--version-script=${F_EXPORTS} -Wl,-Bsymbolic)
  if(KRV_LTO)
    target_link_options(${target} PRIVATE -flto=auto)
  endif()
  # A sanitizer build leaves the sanitizer runtime to the host program that loads the
  # library, so only the normal build can insist on no undefined symbols.
  if(NOT KRV_SANITIZE AND NOT KRV_TSAN)
    target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,-z,defs)
  endif()
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS} pthread rt)
endfunction()

# krv_add_filter16(<target> OUTPUT_NAME <file name without .so> SOURCES ... [LINKS ...]
#                  [OBJECTS ...])
# A library of the 16-bit hosting model: the subsystem objects of its 32-bit-model sibling,
# the 16-bit host binding, its own profile, the 16-bit exports, and the sys16 service that
# it shares with its host (found beside it).
function(krv_add_filter16 target)
  cmake_parse_arguments(F "" "OUTPUT_NAME" "SOURCES;OBJECTS;LINKS" ${ARGN})
  krv_add_filter(${target} OUTPUT_NAME ${F_OUTPUT_NAME}
      EXPORTS ${CMAKE_SOURCE_DIR}/host16/exports.map
      SOURCES ${F_SOURCES} LINKS krv_host16 ${F_LINKS} OBJECTS ${F_OBJECTS})
  target_link_libraries(${target} PRIVATE sys16)
  set_target_properties(${target} PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()
