# Shared build settings: every library and test target goes through these helpers,
# so warnings, sanitizers and CTest labels are set in one place.

add_library(osmira_options INTERFACE)
target_compile_options(osmira_options INTERFACE -Wall -Wextra -Wpedantic)
if(OSMIRA_SANITIZE)
  target_compile_options(osmira_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(osmira_options INTERFACE -fsanitize=address,undefined)
endif()
if(OSMIRA_FUZZ)
  target_compile_options(osmira_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=undefined)
  target_link_options(osmira_options INTERFACE -fsanitize=address,undefined)
endif()

# osmira_library(NAME [DEPS public...] [PRIVATE_DEPS ...]): the sources are the
# library's src/**/*.cpp (grouped in folders by concept once it grows) and its tests (osmira_tests) are tests/*_test.cpp.
function(osmira_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(NOT sources)
    # A library whose first sources are still to come.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} osmira_options)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} osmira_options PRIVATE ${ARG_PRIVATE_DEPS})
  if(OSMIRA_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    osmira_tests(${name})
  endif()
endfunction()

# One test binary per library, every test labelled with the library's name so that
# `ctest -L LIBRARY` selects it. Extra link dependencies: set ${library}_TEST_DEPS; more
# test properties (name value ...): ${library}_TEST_PROPERTIES.
function(osmira_tests library)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  set(target ${library}-tests)
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                               ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${library} osmirapdf-testing ${${library}_TEST_DEPS}
    GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${library}
               ENVIRONMENT "OSMIRA_CORPUS_DIR=${OSMIRA_CORPUS_DIR}"
               ${${library}_TEST_PROPERTIES}
    DISCOVERY_TIMEOUT 120)
endfunction()
