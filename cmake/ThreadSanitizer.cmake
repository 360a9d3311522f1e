# Everything, JUCE's modules included, built under ThreadSanitizer to check the
# hand-over between the message thread and the audio thread. Use a build folder of
# its own:
#   cmake -S . -B build-tsan -DCZ_TSAN=ON && cmake --build build-tsan --target CadenziumTests
#   build-tsan/CadenziumTests --gtest_filter='ProcessorRealtime.*'
add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
add_link_options(-fsanitize=thread)
