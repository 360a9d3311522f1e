# A libFuzzer target for the song message and keyboard-play table readers. It
# needs its own build folder configured with clang (tests/fuzz.sh makes one):
# JUCE's core is compiled into it under the same sanitizers as our readers, and
# nothing else of JUCE or the plug-in is linked.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "CZ_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

# The song folder builds on juce_core alone.
cz_units_in(song CZ_SONG_UNITS)
add_executable(songdata_fuzz "${CMAKE_SOURCE_DIR}/tests/fuzz/SongDataFuzz.cpp" ${CZ_SONG_UNITS})
target_include_directories(songdata_fuzz PRIVATE "${CMAKE_SOURCE_DIR}/Source" "${CMAKE_SOURCE_DIR}/tests")
target_compile_definitions(songdata_fuzz PRIVATE
  NDEBUG=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_USE_CURL=0
  JUCE_WEB_BROWSER=0)
target_link_libraries(songdata_fuzz PRIVATE juce::juce_core)

set(CZ_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_compile_options(songdata_fuzz PRIVATE ${CZ_FUZZ_FLAGS} -g -O1)
target_link_options(songdata_fuzz PRIVATE ${CZ_FUZZ_FLAGS})
