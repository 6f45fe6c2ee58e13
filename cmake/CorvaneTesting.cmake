# corvane_add_test(<name> SOURCES <files...> LIBRARIES <targets...> [ENVIRONMENT <VAR=value...>]
#                  [LAUNCHER <program>])
# One QtTest executable per class or behaviour. Tests never touch the user's real settings:
# the bundle settings are always named explicitly and the platform plugin is offscreen.
# LAUNCHER runs the test executable (given as its first argument) in a setting of its own.
function(corvane_add_test name)
  cmake_parse_arguments(ARG "" "LAUNCHER" "SOURCES;LIBRARIES;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBRARIES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(session_run)
  if(CORVANE_SANITIZE)
    # Fails the test on a sanitizer report from any of its processes, tools started through an
    # elevation included (tests/sanitizer/sessionrun.cpp).
    set(session_run $<TARGET_FILE:corvane-session-run> ${CORVANE_SANITIZER_REPORTS})
  endif()
  add_test(NAME ${name} COMMAND ${session_run} ${ARG_LAUNCHER} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;CORVANE_INFO_PLIST=${CMAKE_BINARY_DIR}/tests/empty-Info.plist;${ARG_ENVIRONMENT}"
    TIMEOUT 300)
  if(CORVANE_SANITIZE)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED sanitizer_reports)
  endif()
endfunction()

# The targets defined in `dir` and the folders below it.
function(corvane_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder ${folders})
    corvane_collect_targets(${folder} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The executables and loadable modules defined in `dir` and the folders below it, as their built files.
function(corvane_collect_programs dir out)
  set(programs)
  corvane_collect_targets(${dir} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "MODULE_LIBRARY")
      list(APPEND programs $<TARGET_FILE:${target}>)
    endif()
  endforeach()
  set(${out} ${programs} PARENT_SCOPE)
endfunction()

# corvane_add_runpath_check(): the test `runpath_check`, which fails when any program the build
# makes could load a library from outside its own installation (see cmake/check-runpath).
function(corvane_add_runpath_check)
  corvane_collect_programs(${CMAKE_SOURCE_DIR} programs)
  add_test(NAME runpath_check COMMAND ${CMAKE_SOURCE_DIR}/cmake/check-runpath ${programs})
endfunction()
