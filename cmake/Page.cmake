# The page the editor serves: plugin/web/build.js inlines every script and style
# into one index.html, which JUCE's binary data compiles in as BinaryData::index_html.
find_program(NODE_EXECUTABLE node REQUIRED)

set(CZ_PAGE_FILE "${CMAKE_BINARY_DIR}/page/index.html")
file(GLOB CZ_PAGE_SOURCES CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/plugin/web/*.html"
  "${CMAKE_SOURCE_DIR}/plugin/web/*.css"
  "${CMAKE_SOURCE_DIR}/plugin/web/*.js"
  "${CMAKE_SOURCE_DIR}/app/app/*.js")

add_custom_command(
  OUTPUT "${CZ_PAGE_FILE}"
  COMMAND "${NODE_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/plugin/web/build.js" --out "${CZ_PAGE_FILE}"
  DEPENDS ${CZ_PAGE_SOURCES}
  COMMENT "Inlining the page"
  VERBATIM)
# juce_add_binary_data wants the file to exist when configuring.
if(NOT EXISTS "${CZ_PAGE_FILE}")
  execute_process(
    COMMAND "${NODE_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/plugin/web/build.js" --out "${CZ_PAGE_FILE}"
    COMMAND_ERROR_IS_FATAL ANY)
endif()
add_custom_target(CadenziumPageFile DEPENDS "${CZ_PAGE_FILE}")

juce_add_binary_data(CadenziumPage
  HEADER_NAME BinaryData.h
  NAMESPACE BinaryData
  SOURCES "${CZ_PAGE_FILE}")
add_dependencies(CadenziumPage CadenziumPageFile)
