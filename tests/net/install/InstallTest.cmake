# Installs the build into a prefix of its own, then builds the C example of README.md against the
# installed copy twice, through pkg-config and through the CMake package, and runs both.
# Run with cmake -P and -DBUILD_DIR -DSOURCE_DIR -DWORK_DIR -DC_COMPILER -DPKG_CONFIG -DVERSION
# [-DSANITIZE=address,undefined].

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
# The library's component alone: whatever else the build installs is not this test's business.
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component vorlix-nw)

# What a program needs is there, SONAME links included; the build's internals are not.
foreach(file
    lib/libvorlix-nw.so.${VERSION} lib/libvorlix-nw.so.0 lib/libvorlix-nw.so lib/libvorlix-core.so.1
    include/vorlix_nw.h lib/pkgconfig/vorlix-nw.pc
    lib/cmake/vorlix-nw/vorlix-nw-config.cmake lib/cmake/vorlix-nw/vorlix-nw-config-version.cmake)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(GLOB_RECURSE internals ${prefix}/*.a ${prefix}/*/vorlix_core.h)
if(internals)
  message(FATAL_ERROR "installed although internal: ${internals}")
endif()

# The example is the first C block of the README's section on it, exactly as it stands there.
file(READ ${SOURCE_DIR}/README.md readme)
string(FIND "${readme}" "## Using libvorlix-nw from C" section)
if(section EQUAL -1)
  message(FATAL_ERROR "README.md has no section on using libvorlix-nw from C")
endif()
string(SUBSTRING "${readme}" ${section} -1 readme)
string(FIND "${readme}" "```c\n" begin)
if(begin EQUAL -1)
  message(FATAL_ERROR "the README's section has no C block")
endif()
math(EXPR begin "${begin} + 5")
string(SUBSTRING "${readme}" ${begin} -1 readme)
string(FIND "${readme}" "\n```" end)
math(EXPR end "${end} + 1")
string(SUBSTRING "${readme}" 0 ${end} example)
set(source ${WORK_DIR}/example.c)
file(WRITE ${source} "${example}")

set(flags -Wall -Wextra -Werror)
if(SANITIZE)
  list(APPEND flags -fsanitize=${SANITIZE} -fno-omit-frame-pointer)
endif()

# pkg-config, as the README shows it; the program finds the library through LD_LIBRARY_PATH.
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs vorlix-nw
  OUTPUT_VARIABLE pc_flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config does not find vorlix-nw")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
run(${C_COMPILER} ${flags} ${source} ${pc_flags} -pthread -o ${WORK_DIR}/example-pkg-config)

# The CMake package, from a project of its own; CMake gives the program the library's path.
string(REPLACE ";" " " flag_text "${flags}")
run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/consumer -B ${WORK_DIR}/consumer
  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix} -DEXAMPLE_SOURCE=${source}
  "-DCMAKE_C_FLAGS=${flag_text}" -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)

# Each program runs its server and client on a port of its own; another may just have taken it.
foreach(program example-pkg-config consumer/example)
  set(answered FALSE)
  foreach(attempt RANGE 4)
    string(RANDOM LENGTH 4 ALPHABET 0123456789 digits)
    math(EXPR port "20000 + ${digits}")
    if(program STREQUAL "example-pkg-config")
      set(command ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${WORK_DIR}/${program} ${port})
    else()
      set(command ${WORK_DIR}/${program} ${port})
    endif()
    execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err
      TIMEOUT 60)
    if(result EQUAL 0 AND out STREQUAL "answer: hello\n")
      set(answered TRUE)
      break()
    endif()
    message(STATUS "${program} on port ${port}: ${result}\n${out}${err}")
  endforeach()
  if(NOT answered)
    message(FATAL_ERROR "${program} got no answer")
  endif()
endforeach()
