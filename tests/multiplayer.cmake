# The session manager and its dialog over loopback, in one process with a game document.
quellmark_test(multiplayer_tests
  SOURCES
    game_world_fixture.cpp
    game_player_fixture.cpp
    multiplayer_fixture.cpp
    multiplayer_dialog_test.cpp
    multiplayer_session_test.cpp
  LIBS game test_support platform_net)
