# Shared compile settings and the small helpers every folder's CMakeLists uses.

add_library(tarvel_options INTERFACE)
target_compile_options(tarvel_options INTERFACE -Wall -Wextra $<$<BOOL:${TARVEL_WERROR}>:-Werror>)
target_include_directories(tarvel_options INTERFACE ${PROJECT_SOURCE_DIR})

if(TARVEL_SANITIZE STREQUAL "address")
  set(TARVEL_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(TARVEL_SANITIZE STREQUAL "thread")
  set(TARVEL_SANITIZE_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT TARVEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TARVEL_SANITIZE must be empty, 'address' or 'thread', not '${TARVEL_SANITIZE}'")
endif()
if(TARVEL_SANITIZE_FLAGS)
  target_compile_options(tarvel_options INTERFACE ${TARVEL_SANITIZE_FLAGS})
  target_link_options(tarvel_options INTERFACE ${TARVEL_SANITIZE_FLAGS})
endif()

# tarvel_this_system_only(<list variable>)
# Where a concept needs the operating system, each system has its own file, named after the concept and the
# system: <Concept>Posix.cpp, <Concept>Windows.cpp, and so are their tests (<Concept>PosixTest.cpp). Keeps the
# files of the system being built for.
function(tarvel_this_system_only variable)
  set(files ${${variable}})
  if(WIN32)
    list(FILTER files EXCLUDE REGEX "Posix(Test)?\\.cpp$")
  else()
    list(FILTER files EXCLUDE REGEX "Windows(Test)?\\.cpp$")
  endif()
  set(${variable} ${files} PARENT_SCOPE)
endfunction()

# tarvel_library(<name> DIRS <folder>... [DEPS <target>...])
# One static library from every .cpp of the given folders (relative to the
# project root). Headers are included by their path from the root,
# e.g. #include "eq/dsp/Biquad.h".
function(tarvel_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  tarvel_this_system_only(sources)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC tarvel_options ${ARG_DEPS})
  else()
    # A folder whose sources have not arrived yet still gives a linkable name.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE tarvel_options ${ARG_DEPS})
  endif()
endfunction()

# tarvel_existing_libraries(<variable> <folder>...)
# The libraries tarvel_<folder> of those folders that are in the build, in
# the order given, for the programs that link against all of them.
function(tarvel_existing_libraries variable)
  set(libs)
  foreach(folder ${ARGN})
    if(TARGET tarvel_${folder})
      list(APPEND libs tarvel_${folder})
    endif()
  endforeach()
  set(${variable} ${libs} PARENT_SCOPE)
endfunction()

if(TARVEL_FUZZ)
  # Instrument every library for coverage, except the signal code listed in fuzz/coverage-ignore.txt; the fuzz
  # programs add the driver.
  # Undefined behaviour ends the run like a crash, so that the fuzzer keeps the input.
  target_compile_options(tarvel_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=undefined
                         -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/coverage-ignore.txt)
  target_link_options(tarvel_options INTERFACE -fsanitize=address,undefined)
endif()
