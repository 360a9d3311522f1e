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

foreach(format IN ITEMS VST3 Standalone)
  add_dependencies(Cadenzium_${format} CadenziumWebView)
  add_custom_command(TARGET Cadenzium_${format} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "$<TARGET_FILE:CadenziumWebView>" "$<TARGET_FILE_DIR:Cadenzium_${format}>"
    VERBATIM)
endforeach()
