# GoogleTest, as the targets GTest::gtest and GTest::gtest_main. The native tree links the
# library of Debian's libgtest-dev, found through its CMake package. The cross trees build it
# here from the source that Debian's googletest installs: there is no library for the Windows
# targets, and the 32-bit tree needs one built with its own 64-bit off_t and time_t.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest CONFIG REQUIRED)
else()
  find_path(KELBRIN_GOOGLETEST_SOURCE_DIR googletest/include/gtest/gtest.h
    PATHS /usr/src/googletest NO_CMAKE_FIND_ROOT_PATH REQUIRED
    DOC "GoogleTest's source (Debian's googletest)")
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its own build defines the GTest:: names too.
  add_subdirectory(${KELBRIN_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
include(GoogleTest)
