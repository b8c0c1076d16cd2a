# A module's sources include the headers of other modules only by the names those
# modules show (<folder>/<header>, through the include folders of cmake/PqModule.cmake
# and marsh_shows), never by a path that climbs out of the module's own folder, such
# as "../app/mascotapp.h": the compiler finds such a file next to the source whatever
# the include folders say, so the floors would hold only for the names that are
# spelled right. pq_no_climbs(<target>) makes the target's build check its sources and
# the headers of its folder first, and stop naming the line that climbs.
#
# Run as a script (cmake -P) it checks FILES (a list), each taken to stand in PLACE
# (its own folder when PLACE is not given), against the module's FOLDER, and writes
# STAMP when nothing climbs.
include_guard(GLOBAL)

set(PQ_NO_CLIMBS_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(pq_no_climbs target)
  get_target_property(folder ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  file(GLOB_RECURSE headers "${folder}/*.h")
  set(files)
  foreach(source ${sources} ${headers})
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${folder}/${source}")
    endif()
    if(EXISTS "${source}" AND source MATCHES "\\.(cpp|h)$")
      list(APPEND files "${source}")
    endif()
  endforeach()
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.noclimbs")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" "-DFOLDER=${folder}" "-DFILES=${files}" "-DSTAMP=${stamp}" -P "${PQ_NO_CLIMBS_SCRIPT}"
    DEPENDS ${files} "${PQ_NO_CLIMBS_SCRIPT}"
    COMMENT "Checking that ${target} includes nothing by a path out of its folder"
    VERBATIM)
  target_sources(${target} PRIVATE "${stamp}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_path(NORMAL_PATH FOLDER)
  set(climbs "")
  foreach(file IN LISTS FILES)
    if(PLACE)
      set(here "${PLACE}")
    else()
      get_filename_component(here "${file}" DIRECTORY)
    endif()
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*\\.\\.")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" name "${line}")
      set(target "${here}/${name}")
      cmake_path(NORMAL_PATH target)
      cmake_path(IS_PREFIX FOLDER "${target}" NORMALIZE inside)
      if(NOT inside)
        string(APPEND climbs "\n  ${file}: #include \"${name}\" climbs out of ${FOLDER}")
      endif()
    endforeach()
  endforeach()
  if(climbs)
    message(FATAL_ERROR "Headers of another module are included by the name it shows "
                        "(<folder>/<header>), not by a path out of the module's folder:${climbs}")
  endif()
  file(TOUCH "${STAMP}")
endif()
