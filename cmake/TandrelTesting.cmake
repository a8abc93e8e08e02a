# tandrel_add_test(NAME <name> SOURCES <files...> LABELS <labels...> [LIBS <libs...>] [DESKTOP])
# One test executable run by ctest. DESKTOP tests run inside the private headless
# desktop: the ctest fixture starts it once and tears it down at the end. They carry
# the label "desktop", which scripts/test alone may run again after a failure.
function(tandrel_add_test)
  cmake_parse_arguments(T "DESKTOP" "NAME;TIMEOUT" "SOURCES;LABELS;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tandrel_doubles tandrel_test_main GTest::gtest GTest::gmock)
  if(T_DESKTOP)
    add_test(NAME ${T_NAME}
      COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-headless-desktop ${TANDREL_DESKTOP_DIR} $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED headless_desktop RESOURCE_LOCK headless_desktop)
    list(APPEND T_LABELS desktop)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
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
