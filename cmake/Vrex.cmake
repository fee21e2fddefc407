# vrex_library(<target> [DEPS <lib>...] [SOURCES <extra>...] [GROUPS <sub-folder>...])
# One static library per folder, made of the folder's own .cpp files and those of the sub-folders
# that only group its files by concern.
function(vrex_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES;GROUPS" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(group IN LISTS ARG_GROUPS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${group}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  add_library(${target} STATIC ${sources} ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# vrex_static_runtime(<program>)
# The tool-chain programs start once per input, often many times in one build: with the C++
# run-time linked in, a start binds far fewer symbols.
function(vrex_static_runtime target)
  if(NOT VREX_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# vrex_tests(<target> DEPS <lib>... [DATA_DIR])
# One GoogleTest executable per library, from the folder's tests/*.cpp.
function(vrex_tests target)
  if(NOT VREX_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    VREX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    VREX_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
