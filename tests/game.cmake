# The game document over writer-made worlds.
quellmark_test(game_tests
  SOURCES
    game_world_fixture.cpp
    game_document_test.cpp
  LIBS game test_support)
