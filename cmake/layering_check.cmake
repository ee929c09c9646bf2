# Fails when a source file includes across the layers:
#   - the foundation includes nothing of the route core, the kit, the shell or the features;
#   - the route core includes nothing of the kit, the shell or the features;
#   - a feature's application, data and domain include no presentation (no screen of a feature,
#     no kit, no shell);
#   - the phone's sessions (features/phone/) include nothing of the player, the place hold or
#     the features above them, and those reach no phone but through them;
#   - a feature's screens include another feature's screens only where they compose them (the
#     list below);
#   - a feature's screens include nothing of the application root (app/), which includes them;
#   - the shell (apps/desktop/shell/) includes nothing of the features but what they all share
#     (features/common/) and nothing of the application root;
#   - the application's texts (apps/desktop/l10n/) include nothing of the features, the shell or the
#     application root, so every feature can show them;
#   - the failure texts (apps/desktop/failures/), which the features build and the texts translate,
#     include nothing of the project but each other.
#
#   cmake -DSOURCE_DIR=<checkout> -P cmake/layering_check.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# Which feature's screens each feature's screens may include: "<feature>:<feature it composes>".
set(composes
  routes:editing routes:detour routes:reroute routes:backup routes:directions
  detour:routing directions:routing
  # The directions' stops search places with the wiring of the places screen's search.
  directions:places)

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/packages/*.h" "${SOURCE_DIR}/packages/*.cpp"
  "${SOURCE_DIR}/apps/*.h" "${SOURCE_DIR}/apps/*.cpp")

set(problems "")
foreach(source IN LISTS sources)
  # Tests and test programs may reach everywhere.
  if(source MATCHES "/tests/" OR source MATCHES "/xcb_tests/")
    continue()
  endif()
  set(forbidden "")
  set(feature "")
  set(kind "")
  if(source MATCHES "^packages/foundation/")
    set(kind foundation)
    set(forbidden "^(route_core|ui|features|app|shell)/")
  elseif(source MATCHES "^packages/route_core/")
    set(kind route_core)
    set(forbidden "^(ui|features|app|shell)/")
  elseif(source MATCHES "^apps/desktop/features/phone/")
    # The phone's sessions sit below the player and the place hold, which reach phones through
    # them, and the application root, which gives phones back through them.
    set(kind feature_core)
    set(forbidden "^(ui|app|shell)/|^features/[a-z_]+/presentation/|^features/(playback|places|automation|reroute|detour|routes)/")
  elseif(source MATCHES "^apps/desktop/features/([a-z_]+)/(application|data|domain)/")
    set(kind feature_core)
    set(forbidden "^(ui|app|shell)/|^features/[a-z_]+/presentation/")
  elseif(source MATCHES "^apps/desktop/features/([a-z_]+)/presentation/")
    set(kind feature_screens)
    set(feature "${CMAKE_MATCH_1}")
    set(forbidden "^app/")
  elseif(source MATCHES "^apps/desktop/shell/")
    set(kind shell)
    set(forbidden "^app/")
  elseif(source MATCHES "^apps/desktop/l10n/")
    set(kind texts)
    set(forbidden "^(features|shell|app)/")
  elseif(source MATCHES "^apps/desktop/failures/")
    set(kind failures)
    set(forbidden "^(foundation|route_core|ui|features|l10n|shell|app)/")
  else()
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
    set(bad FALSE)
    if(forbidden AND included MATCHES "${forbidden}")
      set(bad TRUE)
    endif()
    if(kind STREQUAL "shell" AND included MATCHES "^features/" AND NOT included MATCHES "^features/common/")
      set(bad TRUE)
    endif()
    if(kind STREQUAL "feature_screens" AND included MATCHES "^features/([a-z_]+)/presentation/")
      set(other "${CMAKE_MATCH_1}")
      if(NOT other STREQUAL feature AND NOT "${feature}:${other}" IN_LIST composes)
        set(bad TRUE)
      endif()
    endif()
    if(bad)
      string(APPEND problems "  ${source} includes ${included}\n")
    endif()
  endforeach()
endforeach()

# The player, the place hold and the application root reach phones only through the phones'
# sessions: none of them starts a tool, opens a forward or names a driver.
foreach(source IN LISTS sources)
  if(source MATCHES "/tests/" OR NOT source MATCHES "^apps/desktop/(features/playback/application|features/places|app/root)/")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" uses REGEX "IphoneDriver|AndroidDriver|ProcessRunner|simulate-location|forward")
  foreach(line IN LISTS uses)
    string(STRIP "${line}" line)
    string(APPEND problems "  ${source} reaches a phone itself: ${line}\n")
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes against the layers:\n${problems}")
endif()
message(STATUS "Every include keeps to the layers")
