# Native tests: one GoogleTest binary holding every tests/native/*.cpp, run by CTest.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB CZ_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/native/*.cpp")
add_executable(CadenziumTests ${CZ_TEST_SOURCES})
cz_use_shared_code(CadenziumTests)
target_include_directories(CadenziumTests PRIVATE "${CMAKE_SOURCE_DIR}/tests/native")
target_compile_definitions(CadenziumTests PRIVATE
  CZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  CZ_BUILD_DIR="${CMAKE_BINARY_DIR}")
target_link_libraries(CadenziumTests PRIVATE GTest::gtest)

gtest_discover_tests(CadenziumTests DISCOVERY_TIMEOUT 60)

# The program the browser tests start (tests/e2e): the bridge serving a test page.
# The second build is a JUCE application, whose browser process starts the way the
# standalone program's does.
add_executable(BridgeTestServer "${CMAKE_SOURCE_DIR}/tests/bridge/BridgeTestServer.cpp")
cz_use_shared_code(BridgeTestServer)
target_link_libraries(BridgeTestServer PRIVATE X11)
add_executable(BridgeTestWindow "${CMAKE_SOURCE_DIR}/tests/bridge/BridgeTestServer.cpp")
cz_use_shared_code(BridgeTestWindow)
target_compile_definitions(BridgeTestWindow PRIVATE CZ_AS_APPLICATION=1 JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)

# The program the editor's browser test starts: the processor and a windowless editor
# serving the real page.
add_executable(EditorTestServer "${CMAKE_SOURCE_DIR}/tests/bridge/EditorTestServer.cpp")
cz_use_shared_code(EditorTestServer)
