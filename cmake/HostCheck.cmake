# A console host on JUCE's own VST3 hosting that loads the built Cadenzium.vst3 and
# checks it as a host sees it, playing a song message the page's own writer made. Hosting needs JUCE_PLUGINHOST_VST3, which the plug-in
# itself must not carry, so this is the one target that compiles JUCE's modules a
# second time (ccache keeps that cheap after the first build).
juce_add_console_app(VstHostCheck PRODUCT_NAME "VstHostCheck")
target_sources(VstHostCheck PRIVATE
  "${CMAKE_SOURCE_DIR}/tests/host/VstHostCheck.cpp"
  "${CMAKE_SOURCE_DIR}/tests/host/PluginWindow.cpp")
target_include_directories(VstHostCheck PRIVATE "${CMAKE_SOURCE_DIR}/tests") # the tests' helpers
target_compile_definitions(VstHostCheck PRIVATE
  JUCE_PLUGINHOST_VST3=1
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0)
target_link_libraries(VstHostCheck PRIVATE
  X11
  juce::juce_audio_processors
  juce::juce_recommended_config_flags
  juce::juce_recommended_warning_flags)

# Building the host builds the plug-in it checks.
add_dependencies(VstHostCheck Cadenzium_VST3)
get_target_property(CZ_VST3_BUNDLE Cadenzium_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
add_test(NAME VstHostCheck
  COMMAND VstHostCheck "${CZ_VST3_BUNDLE}" "${CMAKE_SOURCE_DIR}/tests/fixtures/songjson-basic.json")
