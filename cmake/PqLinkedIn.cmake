# The libraries the platform draws and reads pictures with (FreeType, fontconfig,
# libpng and what they need: zlib, expat, brotli) as one interface target each,
#
#   pq_linked_in(<target> <pkg-config module>)
#
# In a plain build they are linked in from their static archives: loading and
# relocating those six shared libraries took about half a millisecond of every start,
# before the first frame could show (4.8 against 5.3 ms to the first frame on Xvfb,
# medians of 15 starts each, side by side). Sanitizer builds keep the shared ones, as
# they keep the shared C++ library: LeakSanitizer knows fontconfig's own lost block by
# its library's name (platform/text/text.cpp), and so do builds with
# PQ_SHARED_LIBRARIES, as a distribution's package does. The C library's libm stays
# shared either way. Where a distribution ships no static archive of one of them
# (Fedora and Arch ship few), that library and what it needs are linked shared
# instead, and the configure says so.
include_guard(GLOBAL)

function(pq_linked_in target module)
  pkg_check_modules(${target}_PC ${module})
  if(NOT ${target}_PC_FOUND)
    message(FATAL_ERROR "The library ${module} was not found by pkg-config: install its development "
                        "package (the README lists them for Debian, Fedora and Arch)")
  endif()
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${${target}_PC_INCLUDE_DIRS})
  if(PQ_SANITIZE OR PQ_SHARED_LIBRARIES)
    target_link_directories(${target} INTERFACE ${${target}_PC_LIBRARY_DIRS})
    target_link_libraries(${target} INTERFACE ${${target}_PC_LIBRARIES})
    return()
  endif()
  set(archives)
  foreach(name IN LISTS ${target}_PC_STATIC_LIBRARIES)
    if(name STREQUAL "m")
      list(APPEND archives m)
      continue()
    endif()
    find_library(PQ_ARCHIVE_${name} NAMES lib${name}.a HINTS ${${target}_PC_STATIC_LIBRARY_DIRS})
    if(NOT PQ_ARCHIVE_${name})
      message(STATUS "No static archive of ${name}: ${module} is linked shared")
      target_link_directories(${target} INTERFACE ${${target}_PC_LIBRARY_DIRS})
      target_link_libraries(${target} INTERFACE ${${target}_PC_LIBRARIES})
      return()
    endif()
    list(APPEND archives "${PQ_ARCHIVE_${name}}")
  endforeach()
  target_link_libraries(${target} INTERFACE ${archives})
endfunction()
