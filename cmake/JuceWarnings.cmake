# JUCE's own code is not ours to fix, and its warnings (over a hundred from its
# listener lists alone) would bury ours. Its module units compile without warnings
# and its headers count as system headers, so a build shows only warnings from our
# own code, which keeps its warning flags and errors.

# Every unit a JUCE module or plug-in wrapper target hands to its consumers. Run when
# the top folder is done, so units put in place after the modules were found (a
# patched copy, say) are covered too.
function(cz_quiet_juce_units)
  get_property(targets DIRECTORY "${CMAKE_SOURCE_DIR}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    if(NOT target MATCHES "^juce_")
      continue()
    endif()
    get_target_property(units ${target} INTERFACE_SOURCES)
    if(units)
      set_property(SOURCE ${units} DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY COMPILE_OPTIONS -w)
    endif()
    get_target_property(headers ${target} INTERFACE_INCLUDE_DIRECTORIES)
    if(headers)
      set_property(TARGET ${target} APPEND PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${headers})
    endif()
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL cz_quiet_juce_units)
