# The shipped program is 32-bit: there a 64-bit size, offset or count cut to 32 bits loses data
# without a word from GCC. clang reads every source of the program's targets once more for the
# same i686 target, with the same headers and definitions, and fails the build on any implicit
# 64-to-32-bit conversion. Only syntax is checked: nothing is compiled twice.
find_program(KELBRIN_CLANGXX clang++ REQUIRED)

function(kelbrin_check_narrowing)
  set(system_includes)
  foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    list(APPEND system_includes -isystem ${dir})
  endforeach()

  set(stamps)
  foreach(dir IN LISTS ARGN)
    get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
        continue()
      endif()
      get_target_property(source_dir ${target} SOURCE_DIR)
      get_target_property(sources ${target} SOURCES)
      get_target_property(standard ${target} CXX_STANDARD)
      set(includes "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
      set(target_definitions "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
      foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.cpp$")
          continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
        cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE name)
        set(stamp ${CMAKE_BINARY_DIR}/narrowing/${name}.checked)
        cmake_path(GET stamp PARENT_PATH stamp_dir)
        add_custom_command(OUTPUT ${stamp}
          COMMAND ${CMAKE_COMMAND} -E make_directory ${stamp_dir}
          COMMAND ${KELBRIN_CLANGXX} --target=i686-w64-mingw32
                  -std=c++${standard} -fsyntax-only -nostdinc ${system_includes}
                  "$<$<BOOL:${target_definitions}>:-D$<JOIN:${target_definitions},;-D>>"
                  "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>"
                  -Wshorten-64-to-32 -Werror=shorten-64-to-32
                  -MD -MF ${stamp}.d -MT ${stamp}
                  ${source}
          COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
          DEPENDS ${source}
          DEPFILE ${stamp}.d
          COMMENT "No implicit 64-to-32-bit narrowing in ${name}"
          COMMAND_EXPAND_LISTS VERBATIM)
        list(APPEND stamps ${stamp})
      endforeach()
    endforeach()
  endforeach()
  add_custom_target(narrowing_check ALL DEPENDS ${stamps})
endfunction()
