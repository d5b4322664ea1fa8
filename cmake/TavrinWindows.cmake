# The Windows (MinGW-w64) side of the framework set-up, included by TavrinJuce.cmake; it gives
# tavrin_windows_compat, which every target on the framework links.
#
# Debian's framework sources leave out their bundled zlib, PNG and JPEG libraries and expect the
# system's. For Windows, Debian ships zlib built with MinGW (libz-mingw-w64-dev), linked
# statically here; for PNG and JPEG there is no MinGW package, so the framework's loaders run on
# a small layer of our own (windows/include/png.h, jpeglib.h, windows/ImageCodecs.cpp) over the
# stb_image decoders that Debian ships as headers (libstb-dev). windows/SystemMath.c takes exp,
# log and pow from the Windows C runtime instead of MinGW's slower static versions.

if(NOT MINGW)
    message(FATAL_ERROR "The Windows build is set up for MinGW-w64 (cmake/toolchains/x86_64-w64-mingw32.cmake)")
endif()

find_library(TAVRIN_MINGW_ZLIB NAMES libz.a REQUIRED)
find_path(TAVRIN_MINGW_ZLIB_INCLUDE zlib.h REQUIRED)
# stb is header-only and target-neutral; only its own two headers are used, by full path, so that
# the build machine's include folder never enters a Windows compile.
find_file(TAVRIN_STB_IMAGE stb/stb_image.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_file(TAVRIN_STB_IMAGE_WRITE stb/stb_image_write.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)

add_library(tavrin_windows_compat STATIC
    ${CMAKE_CURRENT_LIST_DIR}/windows/ImageCodecs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/SystemMath.c)
target_include_directories(tavrin_windows_compat PUBLIC
    ${CMAKE_CURRENT_LIST_DIR}/windows/include
    ${TAVRIN_MINGW_ZLIB_INCLUDE})
target_compile_definitions(tavrin_windows_compat PRIVATE
    TAVRIN_STB_IMAGE="${TAVRIN_STB_IMAGE}"
    TAVRIN_STB_IMAGE_WRITE="${TAVRIN_STB_IMAGE_WRITE}")
target_compile_options(tavrin_windows_compat PRIVATE -O2)
target_link_libraries(tavrin_windows_compat PUBLIC ${TAVRIN_MINGW_ZLIB})
