# One test executable for a network area (tests/<area>/*_test.cpp) with the
# local HTTPS peer, the real curl.exe stand-in and the simulated machine.
function(aurvik_network_tests area)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(test_${area} ${tests})
  target_link_libraries(test_${area} PRIVATE aurvik_test_peer GTest::gtest_main)
  add_dependencies(test_${area} aurvik)
  foreach(tool aurvik-machine curl_standin)
    if(TARGET ${tool})
      add_dependencies(test_${area} ${tool})
    endif()
  endforeach()
  aurvik_discover_tests(test_${area}
                        PROPERTIES ENVIRONMENT "AURVIK_BIN_DIR=${PROJECT_BINARY_DIR}/bin"
                                   TIMEOUT 120)
endfunction()
