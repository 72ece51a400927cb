# Helpers shared by the folders' build files.

# Sources of a folder: every .cpp directly in it (its tests/ live apart).
function(kelm_sources out dir)
  file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER found EXCLUDE REGEX "/main\\.cpp$")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# One GoogleTest executable per folder's tests/, linked against the given libraries.
# Tests find the trees through KELM_SOURCE_DIR / KELM_BUILD_DIR (set by `make test`),
# else through the compiled-in defaults.
function(kelm_unit_tests name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${dir} ${dir}/tests)
  target_compile_definitions(${name} PRIVATE KELM_SOURCE_DIR_DEFAULT="${CMAKE_SOURCE_DIR}"
    KELM_BUILD_DIR_DEFAULT="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300
    ENVIRONMENT "KELM_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# A library from a folder's sources; while the folder has none yet it is an empty
# interface library, so that the tree builds at every step.
function(kelm_library name type)
  if(ARGN)
    add_library(${name} ${type} ${ARGN})
    set(${name}_KIND real PARENT_SCOPE)
  else()
    add_library(${name} INTERFACE)
    set(${name}_KIND interface PARENT_SCOPE)
  endif()
endfunction()

# PUBLIC for a real library, INTERFACE for an empty one.
function(kelm_link name)
  get_target_property(t ${name} TYPE)
  if(t STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()
function(kelm_include name)
  get_target_property(t ${name} TYPE)
  if(t STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE ${ARGN})
  else()
    target_include_directories(${name} PUBLIC ${ARGN})
  endif()
endfunction()
