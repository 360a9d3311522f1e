# Native tests: one GoogleTest binary holding the tests of every folder of
# tests/native/ (grouped as Source/ is) and the helpers of tests/helpers/, run by CTest.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB CZ_TEST_SOURCES CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/tests/native/*.cpp"
  "${CMAKE_SOURCE_DIR}/tests/helpers/*.cpp")
foreach(folder IN LISTS CZ_SOURCE_FOLDERS)
  file(GLOB units CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/native/${folder}/*.cpp")
  list(APPEND CZ_TEST_SOURCES ${units})
endforeach()
add_executable(CadenziumTests ${CZ_TEST_SOURCES})
cz_use_shared_code(CadenziumTests)
target_include_directories(CadenziumTests PRIVATE "${CMAKE_SOURCE_DIR}/tests")
target_compile_definitions(CadenziumTests PRIVATE
  CZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  CZ_BUILD_DIR="${CMAKE_BINARY_DIR}")
target_link_libraries(CadenziumTests PRIVATE GTest::gtest)

gtest_discover_tests(CadenziumTests DISCOVERY_TIMEOUT 60)

# The window program the window tests start under Xvfb (tests/window): a JUCE
# application, as the standalone program is, showing the page through the real page
# window program.
add_executable(PageWindowTest "${CMAKE_SOURCE_DIR}/tests/window/PageWindowTest.cpp")
cz_use_shared_code(PageWindowTest)
target_include_directories(PageWindowTest PRIVATE "${CMAKE_SOURCE_DIR}/tests") # the tests' helpers
target_compile_definitions(PageWindowTest PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
add_dependencies(PageWindowTest CadenziumWebView)
add_dependencies(CadenziumTests CadenziumWebView)
