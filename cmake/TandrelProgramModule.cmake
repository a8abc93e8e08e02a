# Program modules: adapters the program loads with dlopen on first use (see
# src/Linux/Posix/ProgramModule.h), so that their libraries are not loaded while it
# starts. A module sits in lib/tandrel beside the program's bin/: built in
# <build>/lib/tandrel (the program is <build>/src/tandrel), installed in
# <prefix>/lib/tandrel. It is compiled from its entry and adapter sources with the
# settings of its adapter library; the logic those use is taken from the program, which
# exports it, so that the module shares the program's state (the log facility) instead
# of holding a copy.
#
#   tandrel_add_program_module(TARGET FILE_NAME name.so ADAPTER adapter-library
#                              SOURCES entry.cpp adapter-sources... LIBS libraries...)
function(tandrel_add_program_module target)
  cmake_parse_arguments(MODULE "" "FILE_NAME;ADAPTER" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${MODULE_SOURCES})
  target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${MODULE_ADAPTER},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${MODULE_ADAPTER},COMPILE_DEFINITIONS>)
  target_link_libraries(${target} PRIVATE ${MODULE_LIBS})
  get_filename_component(stem ${MODULE_FILE_NAME} NAME_WE)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${stem} SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib/tandrel)
  install(TARGETS ${target} LIBRARY DESTINATION lib/tandrel)
  set_property(GLOBAL APPEND PROPERTY TANDREL_PROGRAM_MODULES ${target})
endfunction()
