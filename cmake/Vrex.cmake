# vrex_library(<target> [DEPS <lib>...] [SOURCES <extra>...] [GROUPS <sub-folder>...] [EXCLUDE <file>...])
# One static library per folder, made of the folder's own .cpp files and those of the sub-folders
# that only group its files by concern; a program's entry beside them is excluded.
function(vrex_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES;GROUPS;EXCLUDE" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(group IN LISTS ARG_GROUPS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${group}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  add_library(${target} STATIC ${sources} ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# vrex_unity_batches(<target>)
# Compiles the target's C++ sources in batches (unity build) that cmake/unity_groups.py finds safe:
# in the sanitized test tree each source costs most of its time in the headers it shares with the
# others. The release tree compiles every source alone.
function(vrex_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  set(cxx "")
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cpp$")
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND cxx ${source})
    endif()
  endforeach()
  list(LENGTH cxx count)
  if(count LESS 2)
    return()
  endif()
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/unity_groups.py 8 ${cxx}
    OUTPUT_VARIABLE lines RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake/unity_groups.py failed for ${target}")
  endif()
  string(REPLACE "\n" ";" lines "${lines}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([0-9]+) (.+)$" AND NOT CMAKE_MATCH_1 STREQUAL "0")
      set_source_files_properties(${CMAKE_MATCH_2} TARGET_DIRECTORY ${target}
        PROPERTIES UNITY_GROUP "${target}_${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A class of one source that holds a type of another's anonymous namespace is fine; in a batch
  # the other source counts as a header and g++ would warn.
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/unity_groups.py)
endfunction()

# vrex_static_runtime(<program>)
# The tool-chain programs start once per input, often many times in one build: with the C++
# run-time linked in, a start binds far fewer symbols.
function(vrex_static_runtime target)
  if(NOT VREX_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# vrex_test_compile(<target> [OWN_PCH])
# Test sources are most of the test tree's compile time: they share one precompiled header of
# GoogleTest and the standard headers most of them include, made once for every test program, and
# build with -O0: the code under test keeps the libraries' -O1, and the tests' own code, mostly
# assertions, costs half as much to compile unoptimised.
# OWN_PCH: the program builds with other code-generation flags than the rest (Qt asks for -fPIC), so
# it makes the header for itself.
function(vrex_test_compile target)
  cmake_parse_arguments(ARG "OWN_PCH" "" "" ${ARGN})
  if(NOT TARGET vrex_test_pch)
    vrex_test_pch_headers(headers)
    # Some test programs also build a C file, and a program that reuses the header needs one for
    # each of its languages, though the C files skip it.
    list(APPEND headers "$<$<COMPILE_LANGUAGE:C>:<stdio.h$<ANGLE-R>>")
    # A program itself, so that the header is made with a program's flags (-fPIE).
    # Written only when they differ, so that a new configure rebuilds nothing.
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/vrex_test_pch.cpp CONTENT "int main() { return 0; }\n")
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/vrex_test_pch.c CONTENT "int vrex_test_pch_c;\n")
    add_executable(vrex_test_pch ${CMAKE_BINARY_DIR}/vrex_test_pch.cpp ${CMAKE_BINARY_DIR}/vrex_test_pch.c)
    target_link_libraries(vrex_test_pch PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(vrex_test_pch PRIVATE ${headers})
    vrex_test_options(vrex_test_pch)
  endif()
  if(ARG_OWN_PCH)
    vrex_test_pch_headers(headers)
    target_precompile_headers(${target} PRIVATE ${headers})
  else()
    target_precompile_headers(${target} REUSE_FROM vrex_test_pch)
  endif()
  # A test's C file may ask for another C standard than the header was made with.
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.c$")
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  vrex_unity_batches(${target})
  vrex_test_options(${target})
endfunction()

function(vrex_test_pch_headers out)
  set(headers gtest/gtest.h gmock/gmock.h algorithm cstdint cstdio cstring filesystem fstream functional
              map memory set sstream string vector)
  list(TRANSFORM headers REPLACE "(.+)" "$<$<COMPILE_LANGUAGE:CXX>:<\\1$<ANGLE-R>>")
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

# The options every test source shares with the one precompiled header.
function(vrex_test_options target)
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# vrex_tests(<target> DEPS <lib>... [OWN_PCH])
# One GoogleTest executable per library, from the folder's tests/*.cpp.
function(vrex_tests target)
  if(NOT VREX_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "OWN_PCH" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  set(pch "")
  if(ARG_OWN_PCH)
    set(pch OWN_PCH)
  endif()
  vrex_test_compile(${target} ${pch})
  target_compile_definitions(${target} PRIVATE
    VREX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    VREX_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
