# One way to declare every module: a library target named after its folder,
# its public headers in include/, its sources in src/, its tests in tests/
# (one GoogleTest executable <Name>Tests, labelled with the module's name).

set(TOLVANE_WARNINGS -Wall -Wextra -Wpedantic)
if(TOLVANE_WERROR)
  list(APPEND TOLVANE_WARNINGS -Werror)
endif()

# One precompiled header for the heavy, stable third-party headers, built
# once and reused by every target.
add_library(tolvane_pch OBJECT "${CMAKE_SOURCE_DIR}/cmake/pch_dummy.cpp")
target_compile_options(tolvane_pch PRIVATE ${TOLVANE_WARNINGS})
target_compile_definitions(tolvane_pch PUBLIC BOOST_ASIO_SEPARATE_COMPILATION BOOST_ASIO_NO_DEPRECATED)
target_link_libraries(tolvane_pch PUBLIC Boost::headers Boost::json fmt::fmt)
target_precompile_headers(tolvane_pch PRIVATE "${CMAKE_SOURCE_DIR}/cmake/pch.hpp")
set_target_properties(tolvane_pch PROPERTIES UNITY_BUILD OFF)

# Test programs add GoogleTest and GoogleMock to it: parsing them is a large
# share of every test file's compile.
add_library(tolvane_test_pch OBJECT "${CMAKE_SOURCE_DIR}/cmake/pch_dummy.cpp")
target_compile_options(tolvane_test_pch PRIVATE ${TOLVANE_WARNINGS})
target_compile_definitions(tolvane_test_pch PUBLIC BOOST_ASIO_SEPARATE_COMPILATION BOOST_ASIO_NO_DEPRECATED)
target_link_libraries(tolvane_test_pch PUBLIC Boost::headers Boost::json fmt::fmt GTest::gmock GTest::gtest)
target_precompile_headers(tolvane_test_pch PRIVATE "${CMAKE_SOURCE_DIR}/cmake/pch_test.hpp")
set_target_properties(tolvane_test_pch PROPERTIES UNITY_BUILD OFF)

# The main of every test program (test_main.cpp): each run has XDG folders
# of its own, so tests never touch the user's settings, data, caches or logs
# and parallel test processes never share a file.
add_library(tolvane_test_main STATIC "${CMAKE_SOURCE_DIR}/cmake/test_main.cpp")
target_compile_options(tolvane_test_main PRIVATE ${TOLVANE_WARNINGS})
target_link_libraries(tolvane_test_main PUBLIC GTest::gtest)
set_target_properties(tolvane_test_main PROPERTIES UNITY_BUILD OFF)

# CI compiles each target's sources in batches, one unit per batch: the
# headers that a module's files share are parsed, and their templates
# instantiated and emitted, once per batch instead of once per file. A
# developer's build keeps one unit per file, so that a one-line change
# recompiles one file. Names local to a file (anonymous namespaces, statics,
# using-directives) therefore stay unique within their target.
option(TOLVANE_UNITY "Compile each target's sources in batches" OFF)
set(TOLVANE_UNITY_BATCH_SIZE 8 CACHE STRING "Sources in one unit of a batched build")

# _tolvane_common(<target> [<precompiled header target>]): tolvane_pch unless named.
function(_tolvane_common target)
  set(pch tolvane_pch)
  if(ARGC GREATER 1)
    set(pch ${ARGV1})
  endif()
  target_compile_options(${target} PRIVATE ${TOLVANE_WARNINGS})
  target_compile_definitions(${target} PRIVATE BOOST_ASIO_SEPARATE_COMPILATION BOOST_ASIO_NO_DEPRECATED)
  # Same definitions as the precompiled header, so that it stays valid.
  target_link_libraries(${target} PUBLIC Boost::headers Boost::json fmt::fmt)
  if(NOT target STREQUAL "PlatformAsio")
    # The precompiled header brings Asio's declarations into every object.
    target_link_libraries(${target} PUBLIC PlatformAsio)
  endif()
  target_precompile_headers(${target} REUSE_FROM ${pch})
  get_target_property(type ${target} TYPE)
  if(TOLVANE_SANITIZE AND type STREQUAL "EXECUTABLE")
    # The sanitizer runtime's options, defined in each program.
    set(options "${CMAKE_SOURCE_DIR}/cmake/SanitizerOptions.c")
    target_sources(${target} PRIVATE "${options}")
    set_source_files_properties("${options}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  if(TOLVANE_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TOLVANE_UNITY_BATCH_SIZE})
    # GCC warns when a header's template holds a type local to another file
    # than the unit's main one, which every file of a batch is.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()

# tolvane_module(<Name> [DIR <dir>] [DEPS <targets...>] [PRIVATE_DEPS <targets...>]
#                [TEST_DEPS <targets...>] [SHARED] [NO_TESTS] [HEADER_ONLY])
# The target is named <Name>. Sources are every .cpp in src/ and tests every
# .cpp in tests/; CMake looks again when files are added. A HEADER_ONLY
# module is an INTERFACE target of its include/ folder and DEPS, without
# sources or tests.
function(tolvane_module name)
  cmake_parse_arguments(M "SHARED;NO_TESTS;HEADER_ONLY" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;SOURCES" ${ARGN})
  if(M_HEADER_ONLY)
    # Declarations only (an interface that a later module implements): the
    # headers in include/ and what they name, nothing to compile.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_link_libraries(${name} INTERFACE ${M_DEPS})
    return()
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/src/*.c")
  list(APPEND srcs ${M_SOURCES})
  if(M_SHARED)
    add_library(${name} SHARED ${srcs})
  else()
    add_library(${name} STATIC ${srcs})
  endif()
  target_include_directories(${name}
    PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
    PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  # The module's own name, for source locations such as "TolvaneLog/Logger".
  target_compile_definitions(${name} PRIVATE TOLVANE_MODULE_NAME="${name}")
  _tolvane_common(${name})

  # Tests may sit in folders by family, but a helper program's sources (a
  # main of their own) and fixtures under helper/ or fixtures/ stay out.
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}/tests"
       "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  list(FILTER tests EXCLUDE REGEX "^(helper|fixtures)/")
  list(TRANSFORM tests PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/tests/")
  if(tests AND NOT M_NO_TESTS)
    set(test_target ${name}Tests)
    add_executable(${test_target} ${tests})
    target_include_directories(${test_target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(${test_target} PRIVATE ${name} ${M_TEST_DEPS} GTest::gmock tolvane_test_main Threads::Threads)
    target_compile_definitions(${test_target} PRIVATE TOLVANE_MODULE_NAME="${name}Tests")
    _tolvane_common(${test_target} tolvane_test_pch)
    if(TOLVANE_SANITIZE)
      # The undefined-behaviour checks leave a record per check in each
      # object, also for the copies of inline functions that the linker
      # discards: collecting unused sections drops those (most of the
      # program's data), and a program that is not position independent
      # needs no relocation of what is left at each of its thousands of
      # starts, one per test.
      target_link_options(${test_target} PRIVATE -no-pie -Wl,--gc-sections)
    endif()
    tolvane_build_identity(${test_target} TESTING)
    # Listing the tests starts a sanitizer build of the whole test program;
    # on a busy two-core machine that takes longer than CMake's 5 seconds.
    gtest_discover_tests(${test_target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 300
      NO_PRETTY_VALUES
      PROPERTIES LABELS ${name}
      WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
endfunction()

# tolvane_testing_library(<Module> [DEPS <targets...>] [DEFINITIONS <definitions...>])
# The test helpers of a module that other modules' tests (and benchmarks)
# share: the target <Module>Testing, with its headers in testing/include and
# its sources every .cpp in testing/src. It links the module and DEPS;
# DEFINITIONS are private compile definitions of its sources. Linked by
# tests and benchmarks only, never by a shipped program.
function(tolvane_testing_library module)
  cmake_parse_arguments(T "" "" "DEPS;DEFINITIONS" ${ARGN})
  set(name ${module}Testing)
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/testing/src/*.cpp")
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/testing/include")
  target_link_libraries(${name} PUBLIC ${module} ${T_DEPS})
  target_compile_definitions(${name} PRIVATE TOLVANE_MODULE_NAME="${name}" ${T_DEFINITIONS})
  _tolvane_common(${name})
endfunction()

# tolvane_build_identity(<target> [TESTING] [EXPORTED] [IDENTIFIER <id>])
# Generates the five build-identity functions of one program. The two XPC
# helpers export them (EXPORTED): default visibility alone leaves a symbol of
# an executable out of its dynamic symbol table, so the link names the five
# in a dynamic list as well. The application and the agent keep them hidden.
# A test executable (TESTING) lets its tests choose the texts before the
# first read.
set(TOLVANE_APP_IDENTIFIER "com.tolvane-m.macos" CACHE STRING "Bundle identifier of the application")
set(TOLVANE_VERSION_TEXT "0.71.5.0" CACHE STRING "Version text of every program")
set(TOLVANE_URL_SCHEME "tolvane-m" CACHE STRING "URL scheme of deep links")
function(tolvane_build_identity target)
  cmake_parse_arguments(B "TESTING;EXPORTED" "IDENTIFIER" "" ${ARGN})
  if(NOT B_IDENTIFIER)
    set(B_IDENTIFIER "${TOLVANE_APP_IDENTIFIER}")
  endif()
  if(B_EXPORTED)
    set(BUILD_VISIBILITY "default")
  else()
    set(BUILD_VISIBILITY "hidden")
  endif()
  set(BUILD_IDENTIFIER "${B_IDENTIFIER}")
  set(BUILD_FLAVOR "${TOLVANE_BUILD_FLAVOR}")
  set(BUILD_VERSION "${TOLVANE_VERSION_TEXT}")
  set(BUILD_URL_SCHEME "${TOLVANE_URL_SCHEME}")
  if(B_TESTING)
    set(template "${CMAKE_SOURCE_DIR}/cmake/BuildIdentityTesting.c.in")
  else()
    set(template "${CMAKE_SOURCE_DIR}/cmake/BuildIdentity.c.in")
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_BuildIdentity.c")
  configure_file("${template}" "${out}" @ONLY)
  target_sources(${target} PRIVATE "${out}")
  set_source_files_properties("${out}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
  if(B_EXPORTED)
    set(dynamic_list "${CMAKE_SOURCE_DIR}/cmake/BuildIdentity.dynamic-list")
    target_link_options(${target} PRIVATE "LINKER:--dynamic-list=${dynamic_list}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${dynamic_list}")
  endif()
endfunction()

# tolvane_program(<Name> SOURCES <files...> DEPS <targets...> [EXPORTED] [IDENTIFIER <id>]
#                 [DESTINATION <folder in the bundle>])
function(tolvane_program name)
  cmake_parse_arguments(P "EXPORTED" "IDENTIFIER;DESTINATION" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_DEPS} Threads::Threads)
  target_compile_definitions(${name} PRIVATE TOLVANE_MODULE_NAME="${name}")
  _tolvane_common(${name})
  set(extra "")
  if(P_EXPORTED)
    list(APPEND extra EXPORTED)
  endif()
  if(P_IDENTIFIER)
    list(APPEND extra IDENTIFIER "${P_IDENTIFIER}")
  endif()
  tolvane_build_identity(${name} ${extra})
  if(P_DESTINATION)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/Tolvane.app/Contents/${P_DESTINATION}")
  endif()
endfunction()
