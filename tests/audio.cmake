# The sound module through the real mixer on SDL's disk driver, the wave reader, the tune.
quellmark_test(audio_tests
  SOURCES
    game_world_fixture.cpp
    game_player_fixture.cpp
    audio_fixture.cpp
    audio_sound_test.cpp
    audio_wave_test.cpp
    audio_music_test.cpp
  LIBS audio test_support)
