# pq_add_catalog(SOURCE LANGUAGE NAME): builds ${PQ_PROGDIR}/Catalogs/<LANGUAGE>/<NAME>
# from the translation file SOURCE with tools/mkcatalog, as part of the default build.
# SOURCE is relative to the calling folder. Any folder may include this file; the
# mkcatalog target is looked up when the build is generated, so the order in which
# folders are added does not matter. The target pq_catalogs depends on every catalog;
# whatever runs the program with its translations (the end-to-end tests) depends on it.
#
#   include(${CMAKE_SOURCE_DIR}/cmake/PqCatalog.cmake)
#   pq_add_catalog(catalogs/deutsch/Pondquill.ct deutsch Pondquill.catalog)
include_guard(GLOBAL)

add_custom_target(pq_catalogs ALL)

function(pq_add_catalog source language name)
  get_filename_component(input "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(dir "${PQ_PROGDIR}/Catalogs/${language}")
  set(output "${dir}/${name}")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND mkcatalog "${input}" "${output}"
    DEPENDS mkcatalog "${input}"
    COMMENT "Catalog ${language}/${name}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "catalog_${language}_${name}" target)
  add_custom_target(${target} ALL DEPENDS "${output}")
  add_dependencies(pq_catalogs ${target})
endfunction()
