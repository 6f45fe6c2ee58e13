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
  add_test(NAME ${name} COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;CORVANE_INFO_PLIST=${CMAKE_BINARY_DIR}/tests/empty-Info.plist;${ARG_ENVIRONMENT}"
    TIMEOUT 300)
endfunction()
