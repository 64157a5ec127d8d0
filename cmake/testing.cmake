# The two ways to make a test: quivaldor_gtest for a GoogleTest program, and
# quivaldor_python_suites for the pytest files of a folder. The Windows build makes its
# GoogleTest programs the same way; tests/win/wine runs them under Wine.
if(NOT WIN32)
  find_package(GTest REQUIRED)
  include(GoogleTest)

  # Debian's python3 first: the tests need its pytest and python3-xlib.
  find_program(RIG_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT RIG_PYTHON)
    find_program(RIG_PYTHON NAMES python3 REQUIRED)
  endif()
endif()

# Headless by default: SDL's dummy video and audio drivers. Test properties, one value each:
# gtest_discover_tests flattens its PROPERTIES, so a two-entry ENVIRONMENT list would lose
# its second entry and shift every property after it.
set(HEADLESS_ENV ENVIRONMENT "SDL_VIDEODRIVER=dummy" ENVIRONMENT_MODIFICATION "SDL_AUDIODRIVER=set:dummy")

# Every test bears labels that name its kind, so that one kind runs alone (ctest -L unit):
# unit for the GoogleTest programs, which run headless in seconds; a Python suite's folder
# prefix (tools, launcher, e2e, faults, desktops); x11 beside it for the suites that start
# an X server throughout; fuzz for the fuzzers' kept inputs.

# quivaldor_gtest(NAME SOURCES file... LINK library... [OWN_MAIN] [PROPERTIES name value...])
# A GoogleTest program of the given sources, linked with the given libraries and with
# GoogleTest's main unless it brings its own. Its tests run headless from the build's top
# folder, labelled unit, with any further test properties.
function(quivaldor_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OWN_MAIN" "" "SOURCES;LINK;PROPERTIES")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LINK} GTest::gtest)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  if(NOT arg_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(NOT WIN32)
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      PROPERTIES ${HEADLESS_ENV} LABELS unit ${arg_PROPERTIES}
      DISCOVERY_TIMEOUT 30)
  endif()
endfunction()

# quivaldor_python_suites(PREFIX TIMEOUT seconds [PROGRAM] [TURNS group]
#                         [ENVIRONMENT var=value...] [LABELS label...])
# One CTest test per test_*.py file of the calling folder, named PREFIX_<file>, or PREFIX
# alone for test_PREFIX.py, the folder's main suite, and labelled PREFIX and any LABELS.
# PROGRAM hands each the program under test. The suites of one TURNS group take turns, since
# their timing checks want the group's display servers to themselves: the suites on X
# servers are one group, and the desktop suite under real compositors runs beside them.
function(quivaldor_python_suites prefix)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PROGRAM" "TIMEOUT;TURNS" "ENVIRONMENT;LABELS")
  set(env "SDL_AUDIODRIVER=dummy;PYTHONDONTWRITEBYTECODE=1" ${arg_ENVIRONMENT})
  set(program)
  if(arg_PROGRAM)
    set(program --binary $<TARGET_FILE:quivaldor_sdl>)
  endif()
  file(GLOB files RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/test_*.py)
  foreach(file ${files})
    get_filename_component(name ${file} NAME_WE)
    if(name STREQUAL "test_${prefix}")
      set(name ${prefix})
    else()
      string(REGEX REPLACE "^test_" "${prefix}_" name ${name})
    endif()
    add_test(NAME ${name}
      COMMAND ${RIG_PYTHON} -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_SOURCE_DIR}/${file} ${program}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT} ENVIRONMENT "${env}"
      LABELS "${prefix};${arg_LABELS}")
    if(arg_TURNS)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${arg_TURNS})
    endif()
  endforeach()
endfunction()
