# The libraries the Linux build takes from Debian's -dev packages, made for the Windows cross build under the
# same target names:
# - KissFFT and libebur128 have no mingw-w64 packages: built here, static, from Debian's own source packages,
#   which scripts/setup fetches with apt-get source into build/windows-sources;
# - nlohmann-json is header-only: its installed headers, copied into the build tree so that no other Linux
#   header comes into reach;
# - GoogleTest and GoogleMock for the cross-built tests: from the sources that Debian's googletest package
#   installs under /usr/src/googletest.

set(TARVEL_WINDOWS_SOURCES ${PROJECT_SOURCE_DIR}/build/windows-sources
    CACHE PATH "Debian's unpacked kissfft and libebur128 sources (scripts/setup)")
set(windows_include ${CMAKE_BINARY_DIR}/windows-include)

# tarvel_debian_source(<variable> <package> <file in it>): the unpacked source folder of <package>.
function(tarvel_debian_source variable package marker)
  file(GLOB found ${TARVEL_WINDOWS_SOURCES}/${package}-*/${marker})
  if(NOT found)
    message(FATAL_ERROR "The Windows build needs Debian's ${package} source in ${TARVEL_WINDOWS_SOURCES}: "
                        "run scripts/setup")
  endif()
  list(SORT found COMPARE NATURAL)
  list(GET found -1 file)
  string(REPLACE "/${marker}" "" folder "${file}")
  set(${variable} ${folder} PARENT_SCOPE)
endfunction()

# KissFFT, single precision, as Debian's kissfft-float; included as <kissfft/kiss_fft.h>.
tarvel_debian_source(kissfft_dir kissfft kiss_fft.c)
add_library(tarvel_kissfft STATIC ${kissfft_dir}/kiss_fft.c ${kissfft_dir}/kiss_fftr.c)
target_compile_definitions(tarvel_kissfft PUBLIC kiss_fft_scalar=float)
target_compile_options(tarvel_kissfft PRIVATE -w) # not our code
foreach(header kiss_fft.h kiss_fftr.h)
  configure_file(${kissfft_dir}/${header} ${windows_include}/kissfft/${header} COPYONLY)
endforeach()
target_include_directories(tarvel_kissfft SYSTEM PUBLIC ${windows_include})
add_library(PkgConfig::KISSFFT ALIAS tarvel_kissfft)

# libebur128: its one source file, with the BSD queue header it carries for systems that have none.
tarvel_debian_source(ebur128_dir libebur128 ebur128/ebur128.c)
add_library(tarvel_ebur128 STATIC ${ebur128_dir}/ebur128/ebur128.c)
target_include_directories(tarvel_ebur128 SYSTEM PRIVATE ${ebur128_dir}/ebur128/queue)
target_include_directories(tarvel_ebur128 SYSTEM PUBLIC ${ebur128_dir}/ebur128)
target_compile_options(tarvel_ebur128 PRIVATE -w)
add_library(PkgConfig::EBUR128 ALIAS tarvel_ebur128)

file(COPY /usr/include/nlohmann DESTINATION ${windows_include})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${windows_include})

find_package(Threads REQUIRED)

if(EXISTS /usr/src/googletest/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
