# Shared build helpers. Sources are globbed so that adding a file needs no edit here.

if(MSVC)
  # Sources are UTF-8; Qt wants the standard's __cplusplus and conformance.
  set(VEPRA_WARNINGS /W4 /utf-8 /permissive- /Zc:__cplusplus)
else()
  set(VEPRA_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wshadow -Wpedantic -Wnon-virtual-dtor
    -Woverloaded-virtual -Wimplicit-fallthrough -Wnull-dereference
    # Aggregates with default members are written with their leading fields only, on purpose.
    -Wno-missing-field-initializers)
endif()
# Every target of the tree, tests and benchmarks included, compiles with the same warnings.
add_compile_options(${VEPRA_WARNINGS})
# Files compiled together are included by a generated file, so GCC takes a coroutine frame over an
# anonymous-namespace type in them for one in a header; it is not.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-subobject-linkage)
  # GCC looks for null dereferences only when optimising, and there it takes a member read through
  # a QPointer just checked for null for a possible one: shown, not fatal.
  add_compile_options(-Wno-error=null-dereference)
  # Clean over the whole tree, on Linux and in the Windows cross build, and kept so: repeated or
  # identical conditions and branches, casts that drop const, a virtual without `override`, stray
  # semicolons, repeated declarations, a format string that is no literal and has no arguments,
  # `class`/`struct` mixed for one type, unknown macros in #if and macros never used.
  set(VEPRA_GCC_WARNINGS -Wduplicated-cond -Wduplicated-branches -Wlogical-op -Wcast-qual -Wsuggest-override
    -Wextra-semi -Wredundant-decls -Wformat-security -Wmismatched-tags -Wundef -Wunused-macros)
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${VEPRA_GCC_WARNINGS}>")
endif()

# A cross build lists its tests when they run (under the emulator), not while building.
if(CMAKE_CROSSCOMPILING)
  set(VEPRA_TEST_DISCOVERY PRE_TEST)
else()
  set(VEPRA_TEST_DISCOVERY POST_BUILD)
endif()

option(VEPRA_UNITY_TESTS "Compile each test program's files as one" ON)
option(VEPRA_UNITY_LIBS "Compile each library's files together in batches" ON)

# A static library from every .cpp under the listed folders of the current directory; without
# DIRS, under every folder of it but tests/. PRIVATE_LIBS are those only its .cpp files include.
function(vepra_add_library target)
  cmake_parse_arguments(ARG "" "" "DIRS;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_DIRS)
    file(GLOB areas LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*")
    foreach(dir IN LISTS areas)
      get_filename_component(name "${dir}" NAME)
      if(IS_DIRECTORY "${dir}" AND NOT name STREQUAL "tests")
        list(APPEND ARG_DIRS "${name}")
      endif()
    endforeach()
  endif()
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp"
      "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h")
    list(APPEND sources ${found})
  endforeach()
  add_library(${target} STATIC ${sources})
  # Most of a library file's compile time is the Qt and standard headers it includes; compiled in
  # batches, a library reads them once per batch.
  if(VEPRA_UNITY_LIBS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# One test program per folder under tests/ (tests/geo -> <prefix>_geo_tests), each linking `libs`;
# a feature's tests/screens drive its screens in the whole window and link SCREENS_LIBS instead.
function(vepra_add_tests prefix)
  cmake_parse_arguments(ARG "" "" "LIBS;SCREENS_LIBS" ${ARGN})
  if(NOT VEPRA_BUILD_TESTS)
    return()
  endif()
  file(GLOB areas LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*")
  foreach(area_dir IN LISTS areas)
    if(NOT IS_DIRECTORY "${area_dir}")
      continue()
    endif()
    get_filename_component(area "${area_dir}" NAME)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${area_dir}/*.cpp" "${area_dir}/*.h")
    if(NOT sources)
      continue()
    endif()
    # The real pymobiledevice3 runs from a Linux environment under the build folder.
    if(area STREQUAL "real_pmd3" AND WIN32)
      continue()
    endif()
    set(exe "${prefix}_${area}_tests")
    if(WIN32 AND NOT exe IN_LIST VEPRA_WINDOWS_TEST_PROGRAMS)
      continue()
    endif()
    add_executable(${exe} ${sources})
    # A test file is mostly the headers it includes: compiled together, a folder's files read
    # them once.
    if(VEPRA_UNITY_TESTS)
      set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    endif()
    set(libs ${ARG_LIBS})
    if(area STREQUAL "screens" AND ARG_SCREENS_LIBS)
      set(libs ${ARG_SCREENS_LIBS})
    endif()
    target_link_libraries(${exe} PRIVATE ${libs} vepra_testing)
    target_compile_definitions(${exe} PRIVATE
      VEPRA_CORPUS_DIR="${VEPRA_CORPUS_DIR}"
      VEPRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    # Tests of the real pymobiledevice3 run it from the environment the real_pmd3 fixture makes.
    set(timeout 300)
    set(extra)
    if(area STREQUAL "real_pmd3")
      target_compile_definitions(${exe} PRIVATE VEPRA_PMD3_VENV="${VEPRA_PMD3_VENV}" VEPRA_PMD3_PIN="${VEPRA_PMD3_PIN}")
      set(extra FIXTURES_REQUIRED real_pmd3)
      # The install test makes a whole environment.
      set(timeout 900)
    endif()
    if(VEPRA_WINE_FIXTURE)
      list(APPEND extra FIXTURES_REQUIRED "${VEPRA_WINE_FIXTURE}")
    endif()
    # Parameterised cases keep the names their generators give them, not a dump of the value.
    gtest_discover_tests(${exe}
      DISCOVERY_TIMEOUT 60
      DISCOVERY_MODE ${VEPRA_TEST_DISCOVERY}
      NO_PRETTY_VALUES
      PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        TIMEOUT ${timeout}
        ${extra})
    # The labels are set once the tests are known: a list among the properties above would be
    # split into words, each taken for a property.
    # The real release's tests make and run its environment: they start before the short ones.
    set(cost 0)
    if(area STREQUAL "real_pmd3")
      set(cost 15)
    endif()
    set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${exe}_labels.cmake")
    file(WRITE "${labels_file}"
      "foreach(vepra_test IN LISTS ${exe}_TESTS)\n"
      "  set(vepra_labels \"${prefix};${area}\")\n"
      "  set_tests_properties(\"\${vepra_test}\" PROPERTIES LABELS \"\${vepra_labels}\" COST ${cost})\n"
      "  # A case named Slow... takes more than a few seconds: `ctest -LE slow` leaves it out, and it starts first.\n"
      "  if(vepra_test MATCHES \"\\\\.Slow\")\n"
      "    set_tests_properties(\"\${vepra_test}\" PROPERTIES LABELS \"\${vepra_labels};slow\" TIMEOUT 1800 COST 600)\n"
      "  endif()\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
  endforeach()
endfunction()

# The pymobiledevice3 release the application installs and its contract tests run: one line in
# one file, moved forward by scripts/update_pymobiledevice3.sh.
set(VEPRA_PMD3_PIN_FILE "${PROJECT_SOURCE_DIR}/apps/desktop/features/toolchain/pymobiledevice3.version")
file(STRINGS "${VEPRA_PMD3_PIN_FILE}" VEPRA_PMD3_PIN LIMIT_COUNT 1 REGEX "^[0-9]+(\\.[0-9]+)+$")
if(NOT VEPRA_PMD3_PIN)
  message(FATAL_ERROR "${VEPRA_PMD3_PIN_FILE} holds no release number")
endif()
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VEPRA_PMD3_PIN_FILE}")
# Made once per build folder and pin, by the first test that needs it.
set(VEPRA_PMD3_VENV "${CMAKE_BINARY_DIR}/pmd3-venv")

# The shared corpus of real route files and tiles lies beside the project's checkout, or beside the
# folder of worktrees that holds it; -DVEPRA_CORPUS_DIR=... names another place.
if(NOT VEPRA_CORPUS_DIR)
  get_filename_component(VEPRA_CORPUS_DIR "${PROJECT_SOURCE_DIR}/../shared/corpus" ABSOLUTE)
  if(NOT IS_DIRECTORY "${VEPRA_CORPUS_DIR}")
    get_filename_component(beside_worktrees "${PROJECT_SOURCE_DIR}/../../shared/corpus" ABSOLUTE)
    if(IS_DIRECTORY "${beside_worktrees}")
      set(VEPRA_CORPUS_DIR "${beside_worktrees}")
    endif()
  endif()
endif()
if(VEPRA_BUILD_TESTS AND NOT IS_DIRECTORY "${VEPRA_CORPUS_DIR}")
  message(WARNING "No route and tile corpus at ${VEPRA_CORPUS_DIR}: the tests that read real files will be skipped. "
    "Put shared/corpus beside the checkout or pass -DVEPRA_CORPUS_DIR=<folder>.")
endif()
