# The test "testdata": fails, once and in words, when the shared test data that many
# tests need is missing (those tests are then skipped, not failed one by one).
# Run as: cmake -DPQ_TESTDATA=DIR -P testdata-check.cmake
foreach(folder gif-real gif-suite)
  if(NOT IS_DIRECTORY "${PQ_TESTDATA}/${folder}")
    message(FATAL_ERROR "The shared test data is missing: no folder ${PQ_TESTDATA}/${folder}. "
                        "The tests that need it are skipped. The data is expected in "
                        "../shared/testdata beside the checkout; to use another folder, configure "
                        "with -DPQ_TESTDATA=DIR or set the environment variable PQ_TESTDATA "
                        "(for example PQ_TESTDATA=/data/pondquill make test).")
  endif()
endforeach()
message(STATUS "Test data in ${PQ_TESTDATA}")
