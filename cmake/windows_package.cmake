# The Windows program as a user unpacks or installs it: Vepra.exe with the DLLs it links beside
# it, Qt's plug-ins in their folders, qt.conf pointing Qt there, and Qt's Persian texts.
#   cmake --build --preset windows --target package
# gives build-windows/package/Vepra-<version>-win64.zip and the per-user installer
# Vepra-<version>-win64.exe (CPack NSIS, with Debian's nsis).

# Qt's own folders: the SDK's in the cross build, the installed Qt's natively.
get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT qt_core_dll)
  get_target_property(qt_core_dll Qt6::Core LOCATION)
endif()
get_filename_component(VEPRA_QT_BIN_DIR "${qt_core_dll}" DIRECTORY)
set(VEPRA_QT_PLUGIN_DIR "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}")

# The plug-ins the program loads: the window and its style, TLS for Qt's requests (schannel,
# the system's roots), the image formats and the SVG icons it draws.
set(VEPRA_WINDOWS_PLUGINS
  platforms/qwindows.dll
  styles/qwindowsvistastyle.dll
  tls/qschannelbackend.dll
  tls/qcertonlybackend.dll
  imageformats/qsvg.dll
  imageformats/qico.dll
  imageformats/qjpeg.dll
  imageformats/qgif.dll
  iconengines/qsvgicon.dll)

install(TARGETS vepra RUNTIME DESTINATION .)
set(plugin_files)
foreach(plugin IN LISTS VEPRA_WINDOWS_PLUGINS)
  get_filename_component(folder "${plugin}" DIRECTORY)
  install(FILES "${VEPRA_QT_PLUGIN_DIR}/${plugin}" DESTINATION "${folder}")
  list(APPEND plugin_files "${VEPRA_QT_PLUGIN_DIR}/${plugin}")
endforeach()
install(FILES "${CMAKE_CURRENT_LIST_DIR}/windows/qt.conf" DESTINATION .)

# Qt's Persian texts for its own dialogs: the same 6.4 release's files, which are the same on
# every platform (Debian's qt6-translations-l10n; the SDK has none).
find_file(VEPRA_QTBASE_FA qtbase_fa.qm PATHS /usr/share/qt6/translations "${QT6_INSTALL_PREFIX}/translations"
  NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(VEPRA_QTBASE_FA)
  install(FILES "${VEPRA_QTBASE_FA}" DESTINATION translations)
else()
  message(WARNING "qtbase_fa.qm not found (qt6-translations-l10n): the Windows package has no Qt Persian texts")
endif()

# Every DLL the program and the plug-ins link, from Qt's folder and the libraries' prefix; the
# system's own DLLs stay out.
set(dll_dirs "${VEPRA_QT_BIN_DIR}")
foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
  list(APPEND dll_dirs "${prefix}/bin")
endforeach()
if(CMAKE_CROSSCOMPILING)
  find_program(VEPRA_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump)
  set(dependency_tool "
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND \"${VEPRA_MINGW_OBJDUMP}\")")
endif()
install(CODE "
  ${dependency_tool}
  file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES \"$<TARGET_FILE:vepra>\"
    MODULES ${plugin_files}
    DIRECTORIES ${dll_dirs}
    RESOLVED_DEPENDENCIES_VAR found
    UNRESOLVED_DEPENDENCIES_VAR system
    PRE_EXCLUDE_REGEXES \"^api-ms-\" \"^ext-ms-\"
    POST_EXCLUDE_REGEXES \"[Ss]ystem32\" \"[Ss]ys[Ww][Oo][Ww]64\")
  # Windows names are matched without case, and the tool asks for them in lower case: on a
  # case-sensitive disk Qt6Core.dll is then left unresolved, so those are found here by name.
  foreach(name IN LISTS system)
    foreach(dir ${dll_dirs})
      file(GLOB candidates \"\${dir}/*.dll\")
      foreach(candidate IN LISTS candidates)
        get_filename_component(candidate_name \"\${candidate}\" NAME)
        string(TOLOWER \"\${candidate_name}\" candidate_name)
        if(candidate_name STREQUAL name)
          list(APPEND found \"\${candidate}\")
        endif()
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES found)
  file(INSTALL \${found} DESTINATION \"\${CMAKE_INSTALL_PREFIX}\")
")

set(CPACK_GENERATOR "ZIP;NSIS")
set(CPACK_PACKAGE_NAME "Vepra")
set(CPACK_PACKAGE_VENDOR "Morvek")
set(CPACK_PACKAGE_VERSION "${VEPRA_RELEASE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Play routes as a connected phone's GPS position")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME "Vepra-${VEPRA_RELEASE}-win64")
string(REPLACE "+" "-" CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Vepra")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Vepra")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_NSIS_PACKAGE_NAME "Vepra")
set(CPACK_NSIS_DISPLAY_NAME "Vepra")
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/apps/desktop/windows/runner/resources/app_icon.ico")
# What the installer's script needs of the program: the single-instance mutex it looks for, and
# the toast registration keys (the application user model id and the activator's class, the
# push client's name-based GUID) it removes.
set(CPACK_VEPRA_APP_ID "${VEPRA_APP_ID}")
string(SHA256 toast_hash "morvek-push-desktop:${VEPRA_APP_ID}")
string(SUBSTRING "${toast_hash}" 0 8 g1)
string(SUBSTRING "${toast_hash}" 8 4 g2)
string(SUBSTRING "${toast_hash}" 13 3 g3)
string(SUBSTRING "${toast_hash}" 17 3 g4)
string(SUBSTRING "${toast_hash}" 20 12 g5)
string(TOUPPER "{${g1}-${g2}-4${g3}-A${g4}-${g5}}" CPACK_VEPRA_TOAST_CLSID)
# The per-user installer's own script (cmake/windows/NSIS.template.in).
list(PREPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}/windows")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")
include(CPack)
