# Windows builds: which test programs are built, and, when cross-built from Linux, how they run
# (under wine, in the build's own prefix).

# The test programs that matter on Windows: files, storage and atomic writes with Windows paths,
# the control server, processes and their job objects, the tool search and tunnel command, the
# protected session, the push client's store, device facts and broker, the single-instance
# channel. The others are platform-neutral (drawn screens, route geometry, playback rules) and run
# on Linux, or drive fakes that are shell scripts, or test Linux-only parts (D-Bus notifications,
# the secret service, the reporter's signal handlers).
set(VEPRA_WINDOWS_TEST_PROGRAMS
  desktop_platform_common_tests
  foundation_core_tests
  foundation_storage_tests
  route_core_parse_tests
  route_core_export_tests
  route_core_library_tests
  foundation_loopback_tests
  morvek_auth_session_tests
  morvek_push_api_tests
  morvek_push_broker_tests
  morvek_push_core_tests
  desktop_toolchain_data_tests
  vepra_entry_tests
  CACHE STRING "Test programs built for Windows (the rest are Linux's)")

if(NOT CMAKE_CROSSCOMPILING OR CMAKE_HOST_WIN32)
  return()
endif()

# Under wine. The SDK's launcher puts its DLLs on the Windows PATH; this one adds the prefix.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR AND VEPRA_WINDOWS_SDK)
  find_program(VEPRA_WINE wine)
  find_program(VEPRA_WINESERVER NAMES wineserver wineserver64 PATHS /usr/lib/wine)
  if(NOT VEPRA_WINE OR NOT VEPRA_WINESERVER)
    message(WARNING "wine is not installed: the Windows programs build but their tests cannot run")
  else()
    set(VEPRA_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
    configure_file("${CMAKE_CURRENT_LIST_DIR}/wine-run.in" "${CMAKE_BINARY_DIR}/wine-run" @ONLY
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run")
    # Every test under wine needs this fixture: its cleanup ends the prefix's wine processes
    # once the last of them is done, so nothing of wine outlives the run.
    set(VEPRA_WINE_FIXTURE wine)
  endif()
endif()
