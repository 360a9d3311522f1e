# The plug-in: one shared-code target (named Cadenzium) that the VST3, the
# Standalone, the tests and the benchmarks all link, so JUCE compiles once.
juce_add_plugin(Cadenzium
  PRODUCT_NAME "Cadenzium"
  COMPANY_NAME "Brindlewick"
  VERSION 0.5.1
  PLUGIN_MANUFACTURER_CODE Brwk
  PLUGIN_CODE Cdzm
  FORMATS VST3 Standalone
  IS_SYNTH TRUE
  NEEDS_MIDI_INPUT TRUE
  NEEDS_MIDI_OUTPUT TRUE
  IS_MIDI_EFFECT FALSE
  EDITOR_WANTS_KEYBOARD_FOCUS TRUE
  VST3_CATEGORIES Instrument Generator
  COPY_PLUGIN_AFTER_BUILD FALSE)

# The plug-in's units, one folder per part of the native system. Every include names
# its folder from Source/, the one include root.
set(CZ_SOURCE_FOLDERS song processor synth editor)

# The units of one folder of Source/, into the variable named by out.
function(cz_units_in folder out)
  file(GLOB units CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/Source/${folder}/*.cpp")
  set(${out} ${units} PARENT_SCOPE)
endfunction()

foreach(folder IN LISTS CZ_SOURCE_FOLDERS)
  cz_units_in(${folder} units)
  target_sources(Cadenzium PRIVATE ${units})
endforeach()
target_include_directories(Cadenzium PUBLIC "${CMAKE_SOURCE_DIR}/Source")

# The preview synthesizer counts samples in single precision: a stray double changes
# sample counts (0.01 s at 48 kHz is 480 samples in float, 479 in double).
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  cz_units_in(synth CZ_SYNTH_UNITS)
  set_source_files_properties(${CZ_SYNTH_UNITS}
    PROPERTIES COMPILE_OPTIONS "-Wdouble-promotion;-Werror=double-promotion")
endif()

target_compile_definitions(Cadenzium
  PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0)

target_link_libraries(Cadenzium
  PRIVATE
    juce::juce_audio_utils
    juce::juce_gui_extra
    X11   # the page window's embedding traps the X errors of a window that died
  PUBLIC
    CadenziumPage
    juce::juce_recommended_config_flags
    juce::juce_recommended_lto_flags
    juce::juce_recommended_warning_flags)

# Tests, benchmarks and tools link the shared code and compile against the same
# JUCE headers and definitions, without compiling JUCE's modules again. JUCE's
# headers count as system headers there too, as they do for the modules' consumers.
function(cz_use_shared_code target)
  target_link_libraries(${target} PRIVATE Cadenzium)
  target_include_directories(${target} SYSTEM PRIVATE "${JUCE_MODULES_DIR}")
  target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Cadenzium,INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Cadenzium,COMPILE_DEFINITIONS>)
endfunction()
