# The synthesised assets of the demo world: sound effects as wave images, the music as MIDI.
quellmark_test(asset_tests
  SOURCES sound_synth_test.cpp midi_writer_test.cpp
  LIBS test_support)

# The listening command writes every asset.
add_test(NAME assets.make_audio
  COMMAND make-audio ${CMAKE_CURRENT_BINARY_DIR}/audio)
