# libdeflate, the whole-buffer deflate decoder and CRC-32 of the ZIP engine, as the target
# libdeflate::libdeflate. On Linux it is Debian's libdeflate-dev of the tree's architecture
# (libdeflate-dev:i386 for the 32-bit tree). The Windows programs carry it inside: its decoder
# and CRC-32 sources, from Debian's source package of the same version, are compiled here into
# a static library, so no DLL comes with it. scripts/install-deps.sh installs the packages and
# fetches that source into build/deps (scripts/fetch-libdeflate-source.sh).
if(TARGET libdeflate::libdeflate)
  return()
endif()

if(NOT WIN32)
  find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
  find_library(LIBDEFLATE_LIBRARY NAMES deflate REQUIRED)
  add_library(libdeflate::libdeflate UNKNOWN IMPORTED)
  set_target_properties(libdeflate::libdeflate PROPERTIES
    IMPORTED_LOCATION ${LIBDEFLATE_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${LIBDEFLATE_INCLUDE_DIR})
  return()
endif()

set(KELBRIN_DEPS_DIR "${PROJECT_SOURCE_DIR}/build/deps" CACHE PATH
  "Cache of third-party sources that the Windows builds compile in")
if(NOT LIBDEFLATE_SOURCE_DIR OR NOT EXISTS "${LIBDEFLATE_SOURCE_DIR}/libdeflate.h")
  file(GLOB _headers "${KELBRIN_DEPS_DIR}/libdeflate-*/libdeflate.h")
  if(NOT _headers)
    message(FATAL_ERROR "libdeflate's source is not in ${KELBRIN_DEPS_DIR}: "
      "scripts/install-deps.sh fetches it there")
  endif()
  list(SORT _headers COMPARE NATURAL)
  list(GET _headers -1 _header)
  cmake_path(GET _header PARENT_PATH _libdeflate_dir)
  set(LIBDEFLATE_SOURCE_DIR "${_libdeflate_dir}" CACHE PATH "Unpacked libdeflate source" FORCE)
endif()

# Only what the engine calls: decompression and CRC-32 (with the processor-feature check that
# picks their fastest form at run time).
set(_src ${LIBDEFLATE_SOURCE_DIR}/lib)
add_library(libdeflate_static STATIC
  ${_src}/deflate_decompress.c ${_src}/crc32.c ${_src}/utils.c ${_src}/x86/cpu_features.c)
target_include_directories(libdeflate_static SYSTEM PUBLIC ${LIBDEFLATE_SOURCE_DIR})
# Its own optimisation level, also in a build for size: this is the engine's hot loop.
target_compile_options(libdeflate_static PRIVATE -O2 -fomit-frame-pointer -w)
set_target_properties(libdeflate_static PROPERTIES C_STANDARD 99)
add_library(libdeflate::libdeflate ALIAS libdeflate_static)
