# One static library per source directory; every .cpp in it is part of it.
function(dz_library name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# The layers, lowest first. Each library links only the ones below it
# (scripts/check_layers reads this list and checks every include against
# it); the top layer, dz_game, brings in all of them.
set(DZ_LAYERS platform records shell screen world corps engine screens link game)

# One test executable per tests/<dir>, linking the whole game code (a test
# constructs the game object of the top layer).
function(dz_test_dir dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(t test_${dir})
  add_executable(${t} ${srcs})
  target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${t} PRIVATE dz_testsupport GTest::gtest GTest::gmock ${ARGN})
  target_compile_definitions(${t} PRIVATE DZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}" DZ_GAME_DIR="${DZ_GAME_DIR}")
  gtest_discover_tests(${t} DISCOVERY_TIMEOUT 60)
  # The environment of the discovered tests is set by a second file that
  # ctest reads after the list: gtest_discover_tests (CMake 3.25) would split
  # an ENVIRONMENT of several variables at its semicolons and keep only the
  # first.
  set(env QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy DZ_SOURCE_DIR=${CMAKE_SOURCE_DIR} DZ_GAME_DIR=${DZ_GAME_DIR}
      ${DZ_TEST_SANITIZE_ENV})
  set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${t}_environment.cmake)
  file(WRITE ${env_file}
    "if(${t}_TESTS)\n  set_tests_properties(\${${t}_TESTS} PROPERTIES ENVIRONMENT [==[${env}]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_file})
endfunction()
