# The instrumented build (preset `sanitize`): AddressSanitizer and UndefinedBehaviorSanitizer in every
# program, the first undefined behaviour fatal. Line tables only: full debug information in each of
# the hundred statically linked test programs would take tens of gigabytes.
set(CORVANE_SANITIZER_REPORTS ${CMAKE_BINARY_DIR}/sanitizer-reports)
# The folder is compiled into the runtime's options, whose parser splits at these characters.
if(CORVANE_SANITIZER_REPORTS MATCHES "[:, \t\"']")
  message(FATAL_ERROR "The instrumented build's folder must not hold ':', ',', quotes or spaces: ${CMAKE_BINARY_DIR}")
endif()
add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g1)
add_link_options(-fsanitize=address,undefined)
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/tests/sanitizer/reports clear ${CORVANE_SANITIZER_REPORTS}
  COMMAND_ERROR_IS_FATAL ANY)

# corvane_link_sanitizer_defaults(): the compiled-in options (tests/sanitizer/defaultoptions.cpp) in
# every program the build makes. Called last, once every folder has added its programs.
function(corvane_link_sanitizer_defaults)
  add_library(corvane_sanitizer_defaults OBJECT ${CMAKE_SOURCE_DIR}/tests/sanitizer/defaultoptions.cpp)
  target_compile_definitions(corvane_sanitizer_defaults PRIVATE
    CORVANE_SANITIZER_REPORTS="${CORVANE_SANITIZER_REPORTS}")
  corvane_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_libraries(${target} PRIVATE corvane_sanitizer_defaults)
    endif()
  endforeach()
endfunction()
