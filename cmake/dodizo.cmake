# One static library per source directory; every .cpp in it is part of it,
# and for a layer with folders of its own (DZ_<LAYER>_LAYERS below) every
# .cpp in those folders.
function(dz_library name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  string(REGEX REPLACE "^dz_" "" layer ${name})
  string(TOUPPER ${layer} layer)
  foreach(sub IN LISTS DZ_${layer}_LAYERS)
    file(GLOB sub_srcs CONFIGURE_DEPENDS ${dir}/${sub}/*.cpp)
    list(APPEND srcs ${sub_srcs})
  endforeach()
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
# The link's own layers, lowest first: the folders of src/link/, checked
# the same way (a file in src/link/<folder>/ may include the headers of its
# own folder and of the folders before it).
set(DZ_LINK_LAYERS transport service line session modem setup play front)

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
