# JUCE 7.0.5's Linux browser (WebKit2GTK in a child process) needs a fix of ours:
# its reader thread polls without a timeout and burns a core, a dead or orphaned
# WebKit process makes a reader spin on end-of-file (and closing the window hang),
# and it loads the unversioned libraries that only the -dev packages install.
# The fix is applied to a copy in the build folder; the system's JUCE is left alone.
find_program(PATCH_EXECUTABLE patch REQUIRED)

set(CZ_WEBKIT_PATCH "${CMAKE_SOURCE_DIR}/cmake/juce-linux-webbrowser.patch")
set(CZ_GUI_EXTRA_ORIGINAL "${JUCE_MODULES_DIR}/juce_gui_extra")
set(CZ_GUI_EXTRA_COPY "${CMAKE_BINARY_DIR}/juce_gui_extra_patched")
set(CZ_BROWSER_FILE "native/juce_linux_X11_WebBrowserComponent.cpp")

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${CZ_WEBKIT_PATCH}" "${CZ_GUI_EXTRA_ORIGINAL}/${CZ_BROWSER_FILE}")

# Patched in a scratch folder and copied over only when different, so a new
# configure does not make the module compile again.
set(CZ_PATCH_SCRATCH "${CMAKE_BINARY_DIR}/juce_gui_extra_patching")
file(REMOVE_RECURSE "${CZ_PATCH_SCRATCH}")
file(COPY "${CZ_GUI_EXTRA_ORIGINAL}/${CZ_BROWSER_FILE}" DESTINATION "${CZ_PATCH_SCRATCH}/native")
execute_process(
  COMMAND "${PATCH_EXECUTABLE}" --forward --batch --quiet -p1 -i "${CZ_WEBKIT_PATCH}"
  WORKING_DIRECTORY "${CZ_PATCH_SCRATCH}"
  RESULT_VARIABLE CZ_PATCH_RESULT)
if(NOT CZ_PATCH_RESULT EQUAL 0)
  message(FATAL_ERROR "The browser fix no longer applies to ${CZ_GUI_EXTRA_ORIGINAL}/${CZ_BROWSER_FILE}")
endif()
file(MAKE_DIRECTORY "${CZ_GUI_EXTRA_COPY}/native")
file(COPY_FILE "${CZ_GUI_EXTRA_ORIGINAL}/juce_gui_extra.cpp" "${CZ_GUI_EXTRA_COPY}/juce_gui_extra.cpp" ONLY_IF_DIFFERENT)
file(COPY_FILE "${CZ_PATCH_SCRATCH}/${CZ_BROWSER_FILE}" "${CZ_GUI_EXTRA_COPY}/${CZ_BROWSER_FILE}" ONLY_IF_DIFFERENT)
file(REMOVE_RECURSE "${CZ_PATCH_SCRATCH}")

# The module's unit is compiled from the copy: its own include of the patched file
# is found beside it, every other include of the module in the system's folder.
get_target_property(CZ_GUI_EXTRA_SOURCES juce_gui_extra INTERFACE_SOURCES)
list(TRANSFORM CZ_GUI_EXTRA_SOURCES
  REPLACE "^${CZ_GUI_EXTRA_ORIGINAL}/juce_gui_extra.cpp$" "${CZ_GUI_EXTRA_COPY}/juce_gui_extra.cpp")
set_target_properties(juce_gui_extra PROPERTIES INTERFACE_SOURCES "${CZ_GUI_EXTRA_SOURCES}")
set_source_files_properties("${CZ_GUI_EXTRA_COPY}/juce_gui_extra.cpp" PROPERTIES
  INCLUDE_DIRECTORIES "${CZ_GUI_EXTRA_ORIGINAL}")
