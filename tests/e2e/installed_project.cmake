# The library installed as a user installs it, and a program built against the installed tree:
# `cmake --install` of the build into a scratch prefix gives the archive, the public headers, the
# packer, the CMake package and the pkg-config file; the minimal example configured on its own
# with find_package(Velk) builds and runs, and so does the same program compiled by hand with
# pkg-config's flags; with <velk/velk.h> in place of "velk.h" it builds as C++17 from
# <prefix>/include alone.
#   cmake -DBUILD_TREE=<the library's build folder> -DSOURCE=<program folder>
#         -DBUILD=<scratch folder> [-DCOMPILER=<c++ compiler>] -P installed_project.cmake
file(REMOVE_RECURSE ${BUILD})
set(prefix ${BUILD}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_TREE} --prefix ${prefix}
                OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(path include/velk/velk.h include/velk/core/core.h include/velk/platform/types.h
             bin/vka-pack)
  if(NOT EXISTS ${prefix}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
file(GLOB_RECURSE found RELATIVE ${prefix} ${prefix}/*/libvelk.a ${prefix}/*/VelkConfig.cmake
     ${prefix}/*/velk.pc)
list(LENGTH found count)
if(NOT count EQUAL 3)
  message(FATAL_ERROR "the archive, the CMake package or the pkg-config file is missing: ${found}")
endif()

# A program run until its window closes: still running after three seconds is a good start.
function(run_program program)
  file(MAKE_DIRECTORY ${BUILD}/run)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
                          timeout 3 ${program} WORKING_DIRECTORY ${BUILD}/run RESULT_VARIABLE result)
  if(NOT result EQUAL 124)
    message(FATAL_ERROR "${program} did not keep running (exit status ${result})")
  endif()
endfunction()

# The package's include folders reach <velk/velk.h> too.
file(WRITE ${BUILD}/angled.cmake "add_compile_options(-include velk/velk.h)\n")
set(options -S ${SOURCE} -B ${BUILD}/cmake -G Ninja -DVELK_FROM_INSTALL=ON
            -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_PROJECT_INCLUDE=${BUILD}/angled.cmake)
if(COMPILER)
  list(APPEND options -DCMAKE_CXX_COMPILER=${COMPILER})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} ${options} OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the program's project does not configure with find_package(Velk)")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD}/cmake RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the program does not build against the installed library")
endif()
run_program(${BUILD}/cmake/velk-minimal)

file(GLOB_RECURSE pc ${prefix}/*/velk.pc)
get_filename_component(pcFolder ${pc} DIRECTORY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pcFolder}
                        pkg-config --cflags --libs velk
                OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know velk")
endif()
if(NOT COMPILER)
  set(COMPILER c++)
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
execute_process(COMMAND ${COMPILER} -std=c++20 ${SOURCE}/main.cpp ${flags} -o ${BUILD}/velk-minimal-pc
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the program does not build with pkg-config's flags")
endif()
run_program(${BUILD}/velk-minimal-pc)

file(READ ${SOURCE}/main.cpp text)
string(REPLACE "\"velk.h\"" "<velk/velk.h>" text "${text}")
file(WRITE ${BUILD}/angled.cpp "${text}")
list(FILTER flags EXCLUDE REGEX "^-I")
execute_process(COMMAND ${COMPILER} -std=c++17 -I${prefix}/include ${BUILD}/angled.cpp ${flags}
                        -o ${BUILD}/velk-minimal-angled RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a program including <velk/velk.h> does not build from <prefix>/include")
endif()
