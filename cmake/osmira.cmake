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

# osmira_library(NAME SOURCES ... [DEPS public...] [PRIVATE_DEPS ...])
function(osmira_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} osmira_options PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# osmira_tests(LIBRARY SOURCES ... [DEPS ...]): one test binary per library, every
# test labelled with the library's name so that `ctest -L LIBRARY` selects it.
function(osmira_tests library)
  if(NOT OSMIRA_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(target ${library}-tests)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${library} osmirapdf-testing ${ARG_DEPS}
    GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${library}
               ENVIRONMENT "OSMIRA_CORPUS_DIR=${OSMIRA_CORPUS_DIR}"
    DISCOVERY_TIMEOUT 120)
endfunction()
