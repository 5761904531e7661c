# Shared build settings: every library, test and fuzz target goes through these
# helpers, so warnings, sanitizers, unity batches and CTest labels are set in one place.
#
# Two toolchains build the project: g++ 12 and clang 16, both over libstdc++ 12.

# clang 16 implements what libstdc++ 12's <expected> needs but still reports an older
# __cpp_concepts, which hides std::expected; the macro is raised for every clang build.
add_compile_options(
  "$<$<COMPILE_LANG_AND_ID:CXX,Clang>:-Wno-builtin-macro-redefined;-U__cpp_concepts;-D__cpp_concepts=202002L>")

# g++ 12's flow warnings misfire on std::variant and std::optional once inlined at -O2
# (uninitialised members of an inactive alternative, memset bounds of an unreachable
# branch); they stay on in clang and in unoptimised g++ builds.
add_compile_options(
  "$<$<AND:$<COMPILE_LANG_AND_ID:CXX,GNU>,$<NOT:$<CONFIG:Debug>>>:-Wno-maybe-uninitialized;-Wno-stringop-overflow>")

# g++ 12 counts a member left out of a designated initializer as missing, though it
# takes its default member initializer: the style of the records' tests throughout.
# clang keeps the warning for what it is meant for, a positional initializer cut short.
add_compile_options("$<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-missing-field-initializers>")

# g++ collects the garbage of its trees every time its heap has grown past a few hundred
# megabytes; a large unity batch then spends a tenth of its compile collecting. It
# collects only past 4 GB here, and a batch takes about 3 GB at most (the objects are
# the same bytes).
add_compile_options(
  "$<$<COMPILE_LANG_AND_ID:CXX,GNU>:--param=ggc-min-expand=1000;--param=ggc-min-heapsize=4194304>")

# lld links the large sanitised test and fuzz binaries four to five times faster than
# the GNU linker; either compiler uses it where it is installed.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" OSMIRA_HAVE_LLD)
if(OSMIRA_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

add_library(osmira_options INTERFACE)
target_compile_options(osmira_options INTERFACE -Wall -Wextra -Wpedantic)
# Source locations (std::source_location, __FILE__) name files relative to the
# repository, as crash reports keep them, wherever it was checked out. ccache hands
# the compiler paths relative to the build folder, so that form is mapped too.
target_compile_options(osmira_options INTERFACE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
file(RELATIVE_PATH osmira_source_from_build ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
string(REGEX REPLACE "/+$" "" osmira_source_from_build "${osmira_source_from_build}")
if(osmira_source_from_build)
  target_compile_options(osmira_options INTERFACE -fmacro-prefix-map=${osmira_source_from_build}/=)
endif()
if(OSMIRA_WERROR)
  target_compile_options(osmira_options INTERFACE -Werror)
endif()
# The sanitizers instrument the product's code. Test code (a target whose OSMIRA_TEST_CODE
# property is on: the test binaries and their helper library) runs under their runtimes,
# linked in, and calls the instrumented libraries, but is not instrumented itself:
# instrumenting it was a quarter of its compile, and a fault of the code it tests is
# caught in that code.
#
# UndefinedBehaviorSanitizer's object-size check is left to AddressSanitizer, which checks
# every access against the exact bounds of its object, where object-size checks those
# the optimiser can bound: it was a third of what UndefinedBehaviorSanitizer added
# to an optimised library's compile.
if(OSMIRA_SANITIZE OR OSMIRA_FUZZ)
  target_compile_options(osmira_options INTERFACE
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:OSMIRA_TEST_CODE>>>:-fsanitize=address,undefined;-fno-sanitize=object-size;-fno-sanitize-recover=undefined>"
    -fno-omit-frame-pointer)
  target_link_options(osmira_options INTERFACE -fsanitize=address,undefined)
endif()

# Fuzzing shares the sanitised build: the libraries carry the coverage instrumentation
# (-fsanitize=fuzzer-no-link) and only the fuzz targets link the libFuzzer driver, so
# one compile of every library serves both the tests and the fuzz targets.
add_library(osmira_library_options INTERFACE)
if(OSMIRA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "OSMIRA_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++-16)")
  endif()
  target_compile_options(osmira_library_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
# AddressSanitizer checks each access of the libraries' optimised code through a call
# into its runtime rather than inline: the same checks, while the compiler no longer
# optimises and emits a branch and a report block per access, which took about a tenth
# of a sanitised library's compile; the tests and fuzz inputs run about as fast. Test
# code, unoptimised, gains little from it.
if((OSMIRA_SANITIZE OR OSMIRA_FUZZ) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(osmira_library_options INTERFACE -fsanitize-address-outline-instrumentation)
endif()

# Unity builds: a library's or test binary's sources compile in batches of this many
# files. A batch parses the shared headers once, so large batches save much of the
# build's time; thirty-two test files still compile in about 1.5 GB, while a change
# recompiles only its own batch. CI, which builds everything once, takes one batch per
# target (0), as the files of one target must allow. A library opts out
# with set(<library>_UNITY OFF), or keeps single files out of the batches with
# set(<library>_UNITY_EXCLUDE src/a.cpp tests/b_test.cpp), before its osmira_library()
# call. Files of one target must then not share a name in their anonymous namespaces
# or among their static functions.
set(OSMIRA_UNITY_BATCH_SIZE 32 CACHE STRING "Source files per unity batch (0: one batch per target)")

function(osmira_unity target library)
  if(NOT OSMIRA_UNITY)
    return()
  endif()
  if(DEFINED ${library}_UNITY AND NOT ${library}_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${OSMIRA_UNITY_BATCH_SIZE})
  foreach(file IN LISTS ${library}_UNITY_EXCLUDE)
    set_source_files_properties(${file} TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# osmira_library(NAME [DEPS public...] [PRIVATE_DEPS ...]): the sources are the
# library's src/**/*.cpp (grouped in folders by concept once it grows) and its tests
# (osmira_tests) are tests/*_test.cpp.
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
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} osmira_options
    PRIVATE ${ARG_PRIVATE_DEPS} osmira_library_options)
  osmira_unity(${name} ${name})
  if(OSMIRA_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    osmira_tests(${name})
  endif()
endfunction()

# Collects into ${out} every target that ${target} links, directly or through others.
function(osmira_linked_targets target out)
  set(seen ${${out}})
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    get_target_property(type ${current} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      list(APPEND pending ${link})
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The headers every test target precompiles: GoogleTest and GoogleMock, the standard
# headers most tests use, and fmt, spdlog and JSON where the target links them.
function(osmira_test_headers target)
  # The test printers change what GoogleTest instantiates, so every test source sees them.
  set(printers "${PROJECT_SOURCE_DIR}/testing/include/osmirapdf/testing/printers.hpp")
  # A header compiled once pays only where several translation units share it.
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(cpp|cc)$")
  list(LENGTH sources units)
  get_target_property(unity ${target} UNITY_BUILD)
  if(unity)
    # One unit per batch, and one per file kept out of the batches.
    set(batched 0)
    foreach(source IN LISTS sources)
      get_source_file_property(alone ${source} TARGET_DIRECTORY ${target}
        SKIP_UNITY_BUILD_INCLUSION)
      if(NOT alone)
        math(EXPR batched "${batched} + 1")
      endif()
    endforeach()
    math(EXPR units "${units} - ${batched}")
    if(batched GREATER 0 AND OSMIRA_UNITY_BATCH_SIZE GREATER 0)
      math(EXPR units
        "${units} + (${batched} + ${OSMIRA_UNITY_BATCH_SIZE} - 1) / ${OSMIRA_UNITY_BATCH_SIZE}")
    elseif(batched GREATER 0)
      math(EXPR units "${units} + 1")
    endif()
  endif()
  if(NOT OSMIRA_PCH OR units LESS 2)
    target_compile_options(${target} PRIVATE -include ${printers})
    return()
  endif()
  set(linked "")
  osmira_linked_targets(${target} linked)
  set(headers <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <cstdint> <filesystem> <map> <memory> <optional> <string>
    <string_view> <utility> <variant> <vector> ${printers})
  if(nlohmann_json::nlohmann_json IN_LIST linked)
    list(APPEND headers <nlohmann/json.hpp>)
  endif()
  if(fmt::fmt IN_LIST linked OR spdlog::spdlog IN_LIST linked)
    list(APPEND headers <fmt/format.h>)
  endif()
  if(spdlog::spdlog IN_LIST linked)
    list(APPEND headers <spdlog/spdlog.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Test code is compiled at -O0 unless OSMIRA_OPTIMIZE_TESTS is on: it is about half of
# what the compiler sees and a third of its time once sanitised and optimised, while
# the tests spend their time in the libraries, which keep the build's level.
function(osmira_test_options target)
  set_target_properties(${target} PROPERTIES OSMIRA_TEST_CODE ON)
  if(NOT OSMIRA_OPTIMIZE_TESTS)
    target_compile_options(${target} PRIVATE -O0)
    # Once every directory has added its links (a deferred call reads its arguments
    # when it runs, so the target's name is written into it now).
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
      CALL osmira_library_code_first [[${target}]])")
  endif()
  osmira_test_headers(${target})
endfunction()

# An unoptimised test unit also compiles the library headers' inline functions that it
# uses, and the linker keeps the first copy it loads of each: the test's own, as its
# objects come before the libraries, so the libraries' optimised code called unoptimised
# copies, and the corpus suites ran about a fifth slower. The libraries the test links
# are loaded whole ahead of its objects, so that their copies are the ones kept.
function(osmira_library_code_first target)
  set(linked "")
  osmira_linked_targets(${target} linked)
  set(archives "")
  foreach(library IN LISTS linked)
    get_target_property(type ${library} TYPE)
    get_target_property(imported ${library} IMPORTED)
    if(type STREQUAL "STATIC_LIBRARY" AND NOT imported)
      string(APPEND archives ",$<TARGET_FILE:${library}>")
    endif()
  endforeach()
  if(archives)
    set_property(TARGET ${target} APPEND PROPERTY
      LINK_OPTIONS "LINKER:--whole-archive${archives},--no-whole-archive")
  endif()
endfunction()

# osmira_test_suites(TARGET QUALIFIER name EXCLUDE pattern LABELS label...
#                    PROPERTIES name value ...):
# one CTest entry per GoogleTest suite of the test binary TARGET, named after the suite
# and running that suite's tests but those the GoogleTest pattern EXCLUDE selects. The
# suites are listed each time the binary links, so a new test or suite needs no CMake
# change. A suite whose name another binary also has is named QUALIFIER:SUITE.
function(osmira_test_suites target)
  cmake_parse_arguments(ARG "" "QUALIFIER;EXCLUDE" "LABELS;PROPERTIES" ${ARGN})
  set(suite_lists ${PROJECT_BINARY_DIR}/test-suites)
  set(suite_list ${suite_lists}/${target}.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${target}> -DEXCLUDE=${ARG_EXCLUDE}
            -DOUTPUT=${suite_list} -P ${PROJECT_SOURCE_DIR}/cmake/list_test_suites.cmake
    BYPRODUCTS ${suite_list}
    VERBATIM)
  # Each value a bracket argument of its own, so that CTest reads it as written.
  list(JOIN ARG_LABELS "\\;" labels)
  set(properties "\n  LABELS [==[${labels}]==]")
  foreach(value IN LISTS ARG_PROPERTIES)
    string(APPEND properties "\n  [==[${value}]==]")
  endforeach()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}-suites.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(osmira_binary [==[$<TARGET_FILE:${target}>]==])
set(osmira_suite_list [==[${suite_list}]==])
set(osmira_suite_lists [==[${suite_lists}]==])
set(osmira_qualifier [==[${ARG_QUALIFIER}]==])
set(osmira_exclude [==[${ARG_EXCLUDE}]==])
set(osmira_properties${properties}
  WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/add_test_suites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# CTest starts the tests of highest cost first. A build that has run its tests knows
# what each took; in a fresh one, the long kinds (corpus passes, slow suites split per
# test) carry this estimate, so that they start at once and the last minutes of a run
# are not one long test alone. The desktop program's end-to-end runs, longer still,
# carry their time limit.
set(OSMIRA_LONG_TEST_COST 100)

# What a test that needs a display runs under: a session bus of its own for GTK's
# settings, and an X server of its own.
set(OSMIRA_UNDER_DISPLAY dbus-run-session -- ${PROJECT_SOURCE_DIR}/testing/with_virtual_display.sh)

# One test binary per library, every test labelled with the library's name so that
# `ctest -L LIBRARY` selects it. Extra link dependencies: set ${library}_TEST_DEPS; more
# test properties (name value ...): ${library}_TEST_PROPERTIES. A library whose label is not
# its name sets ${library}_TEST_LABEL. A suite too slow to run as one entry within CTest's
# time limit keeps an entry per test: ${library}_TEST_SEPARATE lists GoogleTest patterns
# ("Prefix/Suite.*") of such tests.
function(osmira_tests library)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  set(target ${library}-tests)
  set(idle "")
  if(OSMIRA_TEST_SOURCES STREQUAL "sandbox")
    # The binary stays, from an empty source, so that what its folder adds to it stays
    # valid; nothing builds or runs it.
    set(sources ${PROJECT_BINARY_DIR}/osmira_no_tests.cpp)
    file(CONFIGURE OUTPUT ${sources} CONTENT "// This build runs only the sandbox tests.\n")
    set(idle EXCLUDE_FROM_ALL)
  endif()
  set(label ${library})
  if(DEFINED ${library}_TEST_LABEL)
    set(label ${${library}_TEST_LABEL})
  endif()
  add_executable(${target} ${idle} ${sources})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                               ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${library} osmirapdf-testing ${${library}_TEST_DEPS}
    GTest::gmock GTest::gtest_main)
  if(idle)
    return()
  endif()
  osmira_unity(${target} ${library})
  osmira_test_options(${target})
  # Suites named ...Corpus... read the corpus (a sample of it where the build samples):
  # their label is the library's with "-corpus" after it, so that `ctest -L LIBRARY`
  # still selects them and `ctest -L corpus` selects only them. They are long, so each
  # of their tests is an entry of its own, for parallel runs. The other tests are
  # short: a sanitised binary's start and exit costs more than most of them, so each of
  # their suites is one entry.
  set(properties ENVIRONMENT "OSMIRA_CORPUS_DIR=${OSMIRA_CORPUS_DIR}" ${${library}_TEST_PROPERTIES})
  gtest_discover_tests(${target}
    TEST_FILTER "*Corpus*"
    PROPERTIES LABELS ${label}-corpus COST ${OSMIRA_LONG_TEST_COST} ${properties}
    DISCOVERY_TIMEOUT 120)
  set(exclude "*Corpus*")
  if(${library}_TEST_SEPARATE)
    list(JOIN ${library}_TEST_SEPARATE ":" separate)
    gtest_discover_tests(${target}
      TEST_FILTER "${separate}-*Corpus*"
      PROPERTIES LABELS ${label} COST ${OSMIRA_LONG_TEST_COST} ${properties}
      DISCOVERY_TIMEOUT 120)
    string(APPEND exclude ":${separate}")
  endif()
  osmira_test_suites(${target} QUALIFIER ${library} EXCLUDE "${exclude}"
    LABELS ${label} PROPERTIES ${properties})
endfunction()

# osmira_layer_test(NAME LABEL INCLUDE_PREFIX [MIN_SOURCES n]): the test NAME keeps the
# folders of this library's src/ in the order src/layers.txt writes down (see
# testing/layer_check.py); MIN_SOURCES also asks each folder for that many sources.
function(osmira_layer_test name label prefix)
  cmake_parse_arguments(ARG "" "MIN_SOURCES" "" ${ARGN})
  if(NOT OSMIRA_TESTS)
    return()
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(min_sources)
  if(ARG_MIN_SOURCES)
    set(min_sources --min-sources ${ARG_MIN_SOURCES})
  endif()
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/testing/layer_check.py
      ${CMAKE_CURRENT_SOURCE_DIR} ${prefix} ${CMAKE_CURRENT_SOURCE_DIR}/src/layers.txt ${min_sources})
  set_tests_properties(${name} PROPERTIES LABELS ${label})
endfunction()
