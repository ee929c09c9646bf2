# The Debian package, made by CPack from the same install step as `cmake --install`:
#   cpack -G DEB --config build/CPackConfig.cmake   (gives vepra_<version>_<arch>.deb)
# The libraries' packages come from dpkg-shlibdeps; what no library names is listed here.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "vepra")
set(CPACK_PACKAGE_VENDOR "Morvek")
set(CPACK_PACKAGE_VERSION "${VEPRA_RELEASE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Play routes as a connected phone's GPS position")
# The long description in lines Debian's tools show whole (under 80 characters).
set(CPACK_PACKAGE_DESCRIPTION "Vepra is a tool for testing and developing your own apps. It plays routes
(KML, KMZ, GPX, GeoJSON, drawn points or road directions) as the location
other apps see on a connected iPhone or Android phone: one position a second,
with pause, loop, detours and reroutes, or a place held still with a joystick.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VEPRA_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${VEPRA_MAKER_WEB_HOST}/vepra")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
# The control files with the modes dpkg gives them (lintian checks them).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's platform plug-ins (the window), which the program loads rather than links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The phones' tools, the desktop's link handler and Qt's own Persian texts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "adb, usbmuxd, python3-venv, xdg-utils, qt6-translations-l10n, qt6-wayland")
include(CPack)
