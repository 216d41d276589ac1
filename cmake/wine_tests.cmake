# Tests that run Windows programs under Wine. The x86_64 tree registers them as usual. The i686
# tree registers them at test time, and only where this machine runs 32-bit code: some
# kernels refuse it (their 32-bit emulation is off), and there wine32 cannot start at all. A
# small static i386 program, built with the tree, is started to find out; the same program
# tells scripts/test.sh to say that these tests did not run here.
#
#   kelbrin_wine_test(NAME name COMMAND command... [PROPERTIES prop value...])
#       add_test and set_tests_properties, for tests that are not GoogleTest programs
#   kelbrin_wine_tests_guard(dir...)
#       after every test of the folders is defined: their test-time scripts (the GoogleTest
#       discovery, the tests above) are read only where the probe runs
set(KELBRIN_WINE32 OFF)
if(WIN32 AND CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(KELBRIN_WINE32 ON)
endif()

if(KELBRIN_WINE32)
  find_program(KELBRIN_HOST_CC gcc REQUIRED)
  set(KELBRIN_RUNS_32_BIT ${CMAKE_BINARY_DIR}/tests/runs-32-bit-code)
  add_custom_command(OUTPUT ${KELBRIN_RUNS_32_BIT}
    COMMAND ${KELBRIN_HOST_CC} -m32 -static -O2 -o ${KELBRIN_RUNS_32_BIT}
            ${PROJECT_SOURCE_DIR}/tests/runs_32_bit_code.c
    DEPENDS ${PROJECT_SOURCE_DIR}/tests/runs_32_bit_code.c
    COMMENT "The probe of whether this machine runs 32-bit code" VERBATIM)
  add_custom_target(runs_32_bit_code ALL DEPENDS ${KELBRIN_RUNS_32_BIT})
  # Read at test time by every guarded folder: KELBRIN_RUNS_32_BIT_HERE true where it ran.
  set(KELBRIN_RUNS_32_BIT_SCRIPT ${CMAKE_BINARY_DIR}/tests/runs_32_bit_code.cmake)
  file(WRITE ${KELBRIN_RUNS_32_BIT_SCRIPT} "\
set(KELBRIN_RUNS_32_BIT_HERE FALSE)
if(EXISTS [==[${KELBRIN_RUNS_32_BIT}]==])
  execute_process(COMMAND [==[${KELBRIN_RUNS_32_BIT}]==] RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_QUIET TIMEOUT 30)
  # Until they have passed on such a machine, they run only when asked for.
  if(status STREQUAL \"0\" AND out STREQUAL \"32-bit code runs\\n\" AND
     \"\$ENV{KELBRIN_I686_WINE_TESTS}\" STREQUAL \"1\")
    set(KELBRIN_RUNS_32_BIT_HERE TRUE)
  endif()
else()
  # Never silently none: a tree whose probe was not built fails.
  add_test(wine32.probe_built [==[${CMAKE_COMMAND}]==] -E false)
endif()
")
endif()

function(kelbrin_wine_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME" "COMMAND;PROPERTIES")
  if(NOT KELBRIN_WINE32)
    add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
    if(arg_PROPERTIES)
      set_tests_properties(${arg_NAME} PROPERTIES ${arg_PROPERTIES})
    endif()
    return()
  endif()
  # The same test, written as ctest's own commands into a script read at test time.
  set(line "add_test([==[${arg_NAME}]==]")
  foreach(word IN LISTS arg_COMMAND)
    string(APPEND line " [==[${word}]==]")
  endforeach()
  string(APPEND line ")\n")
  if(arg_PROPERTIES)
    string(APPEND line "set_tests_properties([==[${arg_NAME}]==] PROPERTIES")
    foreach(word IN LISTS arg_PROPERTIES)
      string(APPEND line " [==[${word}]==]")
    endforeach()
    string(APPEND line ")\n")
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/wine_tests/${arg_NAME}.cmake)
  file(GENERATE OUTPUT ${script} CONTENT "${line}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

function(kelbrin_wine_tests_guard)
  if(NOT KELBRIN_WINE32)
    return()
  endif()
  foreach(dir IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    get_property(scripts DIRECTORY ${dir} PROPERTY TEST_INCLUDE_FILES)
    if(NOT scripts)
      continue()
    endif()
    get_property(binary_dir DIRECTORY ${dir} PROPERTY BINARY_DIR)
    set(guard ${binary_dir}/wine32_guard.cmake)
    set(content "include([==[${KELBRIN_RUNS_32_BIT_SCRIPT}]==])\nif(KELBRIN_RUNS_32_BIT_HERE)\n")
    foreach(script IN LISTS scripts)
      string(APPEND content "  include([==[${script}]==])\n")
    endforeach()
    string(APPEND content "endif()\n")
    file(WRITE ${guard} "${content}")
    set_property(DIRECTORY ${dir} PROPERTY TEST_INCLUDE_FILES ${guard})
  endforeach()
endfunction()
