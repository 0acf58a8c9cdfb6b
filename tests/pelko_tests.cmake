# pelko_add_tests(<libraries...>): one test executable per *_test.cpp in the calling folder,
# so that one file's compile error does not hold up the others. The window backend's tests
# (sdl_*_test.cpp) are left out of a build without it (PELKO_WITH_SDL=OFF).
function(pelko_add_tests)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    if(name MATCHES "^sdl_" AND NOT PELKO_WITH_SDL)
      continue()
    endif()
    set(target ${folder}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
    # Labelled by folder, or "sdl" for the window backend's tests (ctest -L sdl).
    set(label ${folder})
    if(name MATCHES "^sdl_")
      set(label sdl)
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${label})
  endforeach()
endfunction()
