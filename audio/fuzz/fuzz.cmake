# libFuzzer targets over the audio library's pure parsers (headers, icy-metaint splitting, titles,
# playlists, proxy text, command lines) and over the format probe with its allowed demuxers (FFmpeg
# itself is not instrumented; the probe's own code is). Needs clang: configure with CC=clang CXX=clang++ and
# -DSONETRA_BUILD_FUZZ=ON, then run for example
#   build/<dir>/audio/fuzz/audio_parsers_fuzz -max_total_time=60 <scratch corpus> audio/fuzz/corpus/audio_parsers
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(WARNING "SONETRA_BUILD_FUZZ needs clang; the audio fuzz targets are not built")
  return()
endif()
if(SONETRA_SANITIZE MATCHES "thread|memory")
  message(WARNING "the fuzz targets use AddressSanitizer and cannot be combined with ${SONETRA_SANITIZE}")
  return()
endif()
add_executable(audio_parsers_fuzz
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_parsers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../icy_parse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../playlist_parse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../url_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../cmdline_parse.cpp)
target_include_directories(audio_parsers_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_options(audio_parsers_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
target_link_options(audio_parsers_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
set_target_properties(audio_parsers_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fuzz)

# The probe and the guard are compiled in for coverage; the rest comes from the library.
add_executable(audio_probe_fuzz
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../format_guard.cpp)
target_link_libraries(audio_probe_fuzz PRIVATE sonetra_audio)
target_compile_options(audio_probe_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
target_link_options(audio_probe_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
set_target_properties(audio_probe_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
