# Cross-compiles DRAK for 32-bit Windows with mingw-w64 (the posix thread model, for std::thread).
# The dependencies made by scripts/build-windows.sh --deps-only live in DRAK_WINDOWS_DEPS
# (cache variable or environment; default build-windows/deps in the source tree): Qt under
# <deps>/qt, libzip, libdeflate and GoogleTest under <deps>/prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)

set(DRAK_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${DRAK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DRAK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DRAK_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${DRAK_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${DRAK_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "Ranlib")
set(PKG_CONFIG_EXECUTABLE ${DRAK_MINGW_TRIPLE}-pkg-config CACHE FILEPATH "pkg-config")

# The toolchain file is read again for every try_compile; the environment carries the value
# into those inner projects.
if(NOT DRAK_WINDOWS_DEPS)
  if(DEFINED ENV{DRAK_WINDOWS_DEPS} AND NOT "$ENV{DRAK_WINDOWS_DEPS}" STREQUAL "")
    set(DRAK_WINDOWS_DEPS "$ENV{DRAK_WINDOWS_DEPS}")
  else()
    get_filename_component(DRAK_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps" ABSOLUTE)
  endif()
endif()
get_filename_component(DRAK_WINDOWS_DEPS "${DRAK_WINDOWS_DEPS}" ABSOLUTE)
set(DRAK_WINDOWS_DEPS "${DRAK_WINDOWS_DEPS}" CACHE PATH "Dependencies built for Windows (Qt under qt/, the rest under prefix/)")
set(ENV{DRAK_WINDOWS_DEPS} "${DRAK_WINDOWS_DEPS}")

set(CMAKE_FIND_ROOT_PATH /usr/${DRAK_MINGW_TRIPLE} "${DRAK_WINDOWS_DEPS}/qt" "${DRAK_WINDOWS_DEPS}/prefix")
list(APPEND CMAKE_PREFIX_PATH "${DRAK_WINDOWS_DEPS}/qt" "${DRAK_WINDOWS_DEPS}/prefix")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks only at the Windows libraries: the deps prefix and mingw's own.
set(ENV{PKG_CONFIG_LIBDIR} "${DRAK_WINDOWS_DEPS}/prefix/lib/pkgconfig:/usr/${DRAK_MINGW_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# moc, rcc and uic come from the host Qt of the same version.
set(QT_HOST_PATH /usr CACHE PATH "Host Qt")
if(EXISTS /usr/lib/x86_64-linux-gnu/cmake/Qt6HostInfo)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Host Qt CMake files")
endif()
