# The page window program (cadenzium-webview): GTK 3 and WebKit2GTK in a process of
# their own, started with exec by the editor, so neither ever loads into a host. It
# ships beside the plug-in's library inside the VST3 bundle and beside the standalone
# program (and the test programs in the build folder), where the editor looks for it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WEBKIT2GTK IMPORTED_TARGET webkit2gtk-4.1)
if(NOT WEBKIT2GTK_FOUND)
  pkg_check_modules(WEBKIT2GTK REQUIRED IMPORTED_TARGET webkit2gtk-4.0)
endif()
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)

add_executable(CadenziumWebView "${CMAKE_SOURCE_DIR}/Source/webview/PageWindowProgram.cpp")
set_target_properties(CadenziumWebView PROPERTIES
  OUTPUT_NAME cadenzium-webview
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
target_link_libraries(CadenziumWebView PRIVATE PkgConfig::WEBKIT2GTK PkgConfig::GTK3)
target_compile_options(CadenziumWebView PRIVATE -Wall -Wextra -Werror)

# Copied whenever the program is built, into the folders JUCE's format targets build
# into (read as properties: a dependency on their files would make a cycle).
set(CZ_WEBVIEW_FOLDERS
  "$<GENEX_EVAL:$<TARGET_PROPERTY:Cadenzium_VST3,LIBRARY_OUTPUT_DIRECTORY>>"
  "$<GENEX_EVAL:$<TARGET_PROPERTY:Cadenzium_Standalone,RUNTIME_OUTPUT_DIRECTORY>>")
foreach(folder IN LISTS CZ_WEBVIEW_FOLDERS)
  add_custom_command(TARGET CadenziumWebView POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
    COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:CadenziumWebView>" "${folder}"
    VERBATIM)
endforeach()
add_dependencies(Cadenzium_VST3 CadenziumWebView)
add_dependencies(Cadenzium_Standalone CadenziumWebView)
