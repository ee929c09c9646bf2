# Toolchain of the `windows` preset: cross-builds for 64-bit Windows with Debian's mingw-w64 against
# the prebuilt SDK (Qt and every library the program links, built for x86_64-w64-mingw32).
#
# The SDK is unpacked into the build folder when it is missing or older than its archive (the
# archive's own folder may be read-only). The archive is `windows-sdk/mingw64-sdk.tar.zst` in the
# `shared` folder beside the checkout (or beside the folder of worktrees holding it), or the file
# -DVEPRA_WINDOWS_SDK_ARCHIVE=... names; -DVEPRA_WINDOWS_SDK=<folder> uses an SDK unpacked elsewhere.
#
# On a Windows host none of this applies: the native compiler and the Qt that CMAKE_PREFIX_PATH
# names build the same tree.
if(CMAKE_HOST_WIN32)
  return()
endif()

# CMake reads a toolchain file again for each of its own trial builds, in folders of their own:
# those take the outer configure's choice from the environment.
if(NOT VEPRA_WINDOWS_SDK)
  if(DEFINED ENV{VEPRA_WINDOWS_SDK_UNPACKED})
    set(VEPRA_WINDOWS_SDK "$ENV{VEPRA_WINDOWS_SDK_UNPACKED}")
  else()
    set(VEPRA_WINDOWS_SDK "${CMAKE_BINARY_DIR}/mingw64-sdk")
  endif()
endif()
set(ENV{VEPRA_WINDOWS_SDK_UNPACKED} "${VEPRA_WINDOWS_SDK}")

if(NOT VEPRA_WINDOWS_SDK_ARCHIVE)
  foreach(candidate "${CMAKE_CURRENT_LIST_DIR}/../../shared" "${CMAKE_CURRENT_LIST_DIR}/../../../shared")
    get_filename_component(candidate "${candidate}/windows-sdk/mingw64-sdk.tar.zst" ABSOLUTE)
    if(EXISTS "${candidate}")
      set(VEPRA_WINDOWS_SDK_ARCHIVE "${candidate}")
      break()
    endif()
  endforeach()
endif()

set(stamp "${VEPRA_WINDOWS_SDK}/.unpacked-from")
if(VEPRA_WINDOWS_SDK_ARCHIVE AND EXISTS "${VEPRA_WINDOWS_SDK_ARCHIVE}")
  file(SHA256 "${VEPRA_WINDOWS_SDK_ARCHIVE}" archive_hash)
  set(unpacked_hash "")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" unpacked_hash)
  endif()
  if(NOT unpacked_hash STREQUAL archive_hash)
    message(STATUS "Unpacking the Windows SDK ${VEPRA_WINDOWS_SDK_ARCHIVE} into ${VEPRA_WINDOWS_SDK}")
    # Into a fresh folder first, so an interrupted unpack never passes for a whole SDK.
    set(partial "${VEPRA_WINDOWS_SDK}.partial")
    file(REMOVE_RECURSE "${partial}")
    file(ARCHIVE_EXTRACT INPUT "${VEPRA_WINDOWS_SDK_ARCHIVE}" DESTINATION "${partial}")
    file(WRITE "${partial}/.unpacked-from" "${archive_hash}")
    file(REMOVE_RECURSE "${VEPRA_WINDOWS_SDK}")
    file(RENAME "${partial}" "${VEPRA_WINDOWS_SDK}")
  endif()
elseif(NOT EXISTS "${VEPRA_WINDOWS_SDK}/toolchain-mingw64.cmake")
  message(FATAL_ERROR "No Windows SDK: neither an unpacked one at ${VEPRA_WINDOWS_SDK} nor its archive "
    "(shared/windows-sdk/mingw64-sdk.tar.zst beside the checkout). "
    "Pass -DVEPRA_WINDOWS_SDK_ARCHIVE=<file> or -DVEPRA_WINDOWS_SDK=<folder>.")
endif()

include("${VEPRA_WINDOWS_SDK}/toolchain-mingw64.cmake")

# The optimised programs carry no debug information, not even that of Debian's mingw-w64 start-up
# objects they link: the tests run the program as it ships.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-Wl,--strip-debug")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-Wl,--strip-debug")
