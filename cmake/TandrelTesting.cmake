# tandrel_add_desktop_test(NAME <name> COMMAND <command...> [LABELS <labels...>]
#                          [ENVIRONMENT <var=value...>] [TIMEOUT <seconds>] [PROCESSORS <n>])
# A test that runs in a private headless desktop of its own, started before it and
# ended after it, so desktop tests run side by side without sharing a display, bus or
# sound server. Each counts as two processors (the desktop's servers and the
# applications it starts), or more for one that needs the CPU in real time, which
# bounds how many run at once. It carries the label "desktop", which scripts/test
# alone may run again after a failure.
function(tandrel_add_desktop_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;PROCESSORS" "COMMAND;LABELS;ENVIRONMENT" ${ARGN})
  add_test(NAME ${T_NAME}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/in-headless-desktop ${TANDREL_DESKTOPS_DIR}/${T_NAME} ${T_COMMAND})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_PROCESSORS)
    set(T_PROCESSORS 2)
  endif()
  list(APPEND T_LABELS desktop)
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} PROCESSORS ${T_PROCESSORS} FIXTURES_REQUIRED headless_desktops)
  if(T_ENVIRONMENT)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()

# tandrel_add_test(NAME <name> SOURCES <files...> LABELS <labels...> [LIBS <libs...>]
#                  [DESKTOP [PROCESSORS <n>]])
# One test executable run by ctest; a DESKTOP one runs in a private headless desktop
# of its own (tandrel_add_desktop_test).
function(tandrel_add_test)
  cmake_parse_arguments(T "DESKTOP" "NAME;TIMEOUT;PROCESSORS" "SOURCES;LABELS;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tandrel_doubles tandrel_test_main GTest::gtest GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(T_DESKTOP)
    tandrel_add_desktop_test(NAME ${T_NAME} COMMAND $<TARGET_FILE:${T_NAME}> LABELS ${T_LABELS} TIMEOUT ${T_TIMEOUT}
      PROCESSORS ${T_PROCESSORS})
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  endif()
  foreach(label ${T_LABELS})
    set_property(GLOBAL APPEND PROPERTY TANDREL_TESTS_LABELLED_${label} ${T_NAME})
  endforeach()
endfunction()

# tests_<label>: builds just the test programs of one label (the sanitizer trees build
# only what they run).
function(tandrel_add_label_targets)
  foreach(label unit tsan)
    get_property(targets GLOBAL PROPERTY TANDREL_TESTS_LABELLED_${label})
    add_custom_target(tests_${label})
    if(targets)
      add_dependencies(tests_${label} ${targets})
    endif()
  endforeach()
endfunction()
