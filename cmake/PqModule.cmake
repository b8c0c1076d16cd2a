# The program's modules and what each of them shows the others. A module is one library
# target (or the executable); its public headers are linked, at configure time, into a
# folder of its own in the build tree,
#
#   ${CMAKE_BINARY_DIR}/include/<target>/<folder>/<header>.h
#
# which is the module's PUBLIC include directory (INTERFACE for a module that is headers
# only). So "view/mascotview.h" is found by the view itself and by whatever links
# pq_view, and the view's other headers are found by nobody: no program target has the
# source tree on its include path. A module that links only the modules below it can
# therefore not include a header of a module above it, nor one that a module keeps to
# itself; the layer checks in tests/layers build such includes and expect the compiler
# to refuse them.
#
#   pq_module(<target> [FOLDER <folder>] [HEADERS <header>...] [PRIVATE_HEADERS <header>...])
#
# HEADERS are the module's public headers, named relative to the calling folder and
# included as "<folder>/<header>"; FOLDER is the calling folder's name unless given.
# PRIVATE_HEADERS go to include/<target>.private/<folder>/, a PRIVATE include directory:
# they are seen by the module's own sources, under the same spelling, and by the targets
# that pq_module_insider lets in. Both folders are made afresh at every configure, so a
# header taken off a list is gone from the build at once, and a header that does not
# exist stops the configure. The module's build also refuses an include that climbs
# out of its folder by a relative path (cmake/PqNoClimbs.cmake).
include("${CMAKE_CURRENT_LIST_DIR}/PqNoClimbs.cmake")

function(pq_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "HEADERS;PRIVATE_HEADERS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "pq_module(${target}): unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_FOLDER)
    get_filename_component(arg_FOLDER "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  endif()
  get_target_property(type ${target} TYPE)
  set(public "${CMAKE_BINARY_DIR}/include/${target}")
  pq_module_link_headers("${public}" "${arg_FOLDER}" ${arg_HEADERS})
  if(type STREQUAL "INTERFACE_LIBRARY")
    if(arg_PRIVATE_HEADERS)
      message(FATAL_ERROR "pq_module(${target}): a module of headers only has no private headers")
    endif()
    target_include_directories(${target} INTERFACE "${public}")
    return()
  endif()
  target_include_directories(${target} PUBLIC "${public}")
  pq_no_climbs(${target})
  set(private "${CMAKE_BINARY_DIR}/include/${target}.private")
  pq_module_link_headers("${private}" "${arg_FOLDER}" ${arg_PRIVATE_HEADERS})
  if(arg_PRIVATE_HEADERS)
    target_include_directories(${target} PRIVATE "${private}")
  endif()
endfunction()

# pq_module_insider(<target> <module>): <target>'s sources are compiled with exactly the
# include directories <module>'s own sources have (its private headers and those of the
# modules it links, PRIVATE or not), as if they stood in <module>'s folder. For the
# tests of a module, which may look at what it keeps to itself, and for the layer checks.
function(pq_module_insider target module)
  target_include_directories(${target} PRIVATE "$<TARGET_PROPERTY:${module},INCLUDE_DIRECTORIES>")
endfunction()

function(pq_module_link_headers root folder)
  file(REMOVE_RECURSE "${root}")
  if(NOT ARGN)
    return()
  endif()
  file(MAKE_DIRECTORY "${root}/${folder}")
  foreach(header ${ARGN})
    set(source "${CMAKE_CURRENT_SOURCE_DIR}/${header}")
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "${source}: no such header")
    endif()
    file(CREATE_LINK "${source}" "${root}/${folder}/${header}" SYMBOLIC)
  endforeach()
endfunction()
