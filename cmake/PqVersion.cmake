# The version and release date from version.mk, the project's one place for them:
#   PQ_VERSION        "0.8"
#   PQ_DATE           "2005-12-22" (ISO, for the manual page and the metainfo)
#   PQ_DATE_DOTTED    "22.12.2005" (day.month.year, for the program's version strings)
#   PQ_APP_ID         "org.pondquill.Pondquill" (the desktop's name for the program)
# Changing version.mk configures the build again.
include_guard(GLOBAL)

set(pq_version_file "${CMAKE_CURRENT_LIST_DIR}/../version.mk")
get_filename_component(pq_version_file "${pq_version_file}" ABSOLUTE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${pq_version_file}")
file(STRINGS "${pq_version_file}" pq_version_lines REGEX "^[A-Z]+ *=")
foreach(line IN LISTS pq_version_lines)
  if(line MATCHES "^VERSION *= *([0-9]+(\\.[0-9]+)*)$")
    set(PQ_VERSION "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^DATE *= *(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9]))$")
    set(PQ_DATE "${CMAKE_MATCH_1}")
    set(PQ_DATE_DOTTED "${CMAKE_MATCH_4}.${CMAKE_MATCH_3}.${CMAKE_MATCH_2}")
  elseif(line MATCHES "^ID *= *([A-Za-z][A-Za-z0-9_]*(\\.[A-Za-z][A-Za-z0-9_]*)+)$")
    set(PQ_APP_ID "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT PQ_VERSION OR NOT PQ_DATE OR NOT PQ_APP_ID)
  message(FATAL_ERROR "${pq_version_file} must give VERSION (numbers and dots), DATE (YYYY-MM-DD) "
                      "and ID (a reverse-DNS name)")
endif()
