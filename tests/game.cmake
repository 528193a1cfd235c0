# The game document over writer-made worlds.
quellmark_test(game_tests
  SOURCES
    game_world_fixture.cpp
    game_document_test.cpp
  LIBS game test_support)
# The players: their state on the wire, the controls, the motion through a closed room, their
# damage, and a local player seen by a second session over loopback.
quellmark_test(game_player_tests
  SOURCES
    game_world_fixture.cpp
    game_player_fixture.cpp
    game_network_fixture.cpp
    game_player_test.cpp
    game_damage_test.cpp
    game_player_network_test.cpp
    game_joystick_test.cpp
  LIBS game test_support platform_net)
# The game objects: the object manager, the sprites with their frame sequences and blasts, and
# the records a second session receives over loopback.
quellmark_test(game_object_tests
  SOURCES
    game_world_fixture.cpp
    game_player_fixture.cpp
    game_network_fixture.cpp
    game_object_fixture.cpp
    game_object_test.cpp
    game_sprite_test.cpp
    game_object_network_test.cpp
    game_receive_test.cpp
    game_sprite_demo_test.cpp
  LIBS game test_support platform_net)
target_compile_definitions(game_object_tests PRIVATE
  QUELLMARK_DEMO_WORLD="${PROJECT_BINARY_DIR}/play/WORLD.VLT")
add_dependencies(game_object_tests demo-world)
# Three headless games in processes of their own, started as if by a lobby, playing together
# over loopback.
add_executable(game_peer game_peer.cpp)
target_link_libraries(game_peer PRIVATE game)
quellmark_test(game_session_tests
  SOURCES
    game_world_fixture.cpp
    program_runner.cpp
    game_session_fixture.cpp
    game_session_test.cpp
  LIBS game test_support)
target_compile_definitions(game_session_tests PRIVATE GAME_PEER_PROGRAM="$<TARGET_FILE:game_peer>")
add_dependencies(game_session_tests game_peer)
# Sixteen of those games through host kills, a stopped member and junk at the host's port; it
# runs alone, since sixteen games (under the sanitizers above all) would starve the window
# checks beside it, and ends within its time.
quellmark_test(game_crowd_tests
  SOURCES
    game_world_fixture.cpp
    program_runner.cpp
    game_session_fixture.cpp
    game_crowd_test.cpp
  LIBS game test_support platform_net_testing
  PROPERTIES TIMEOUT 110 RUN_SERIAL TRUE)
target_compile_definitions(game_crowd_tests PRIVATE GAME_PEER_PROGRAM="$<TARGET_FILE:game_peer>"
  QUELLMARK_DEMO_WORLD="${PROJECT_BINARY_DIR}/play/WORLD.VLT")
add_dependencies(game_crowd_tests game_peer demo-world)
# The weapons: missiles in flight, the factories, the primary weapons and the gun, and the
# missiles' records a second session receives over loopback.
quellmark_test(game_weapon_tests
  SOURCES
    game_world_fixture.cpp
    game_player_fixture.cpp
    game_network_fixture.cpp
    game_object_fixture.cpp
    fake_aliens.cpp
    game_weapon_fixture.cpp
    game_missile_test.cpp
    game_weapon_test.cpp
    game_weapon_network_test.cpp
    game_factory_test.cpp
    game_weapon_demo_test.cpp
    game_target_test.cpp
    game_hud_test.cpp
  LIBS game test_support platform_net)
target_compile_definitions(game_weapon_tests PRIVATE
  QUELLMARK_DEMO_WORLD="${PROJECT_BINARY_DIR}/play/WORLD.VLT")
add_dependencies(game_weapon_tests demo-world)
# The world's behaviours: destructible nodes, flashes, animated textures, doors and debris.
quellmark_test(game_world_object_tests
  SOURCES
    game_world_fixture.cpp
    game_player_fixture.cpp
    game_world_objects_test.cpp
    game_world_objects_demo_test.cpp
    render_golden_frames.cpp
    render_world_fixture.cpp
  LIBS game test_support)
target_compile_definitions(game_world_object_tests PRIVATE
  QUELLMARK_DEMO_WORLD="${PROJECT_BINARY_DIR}/play/WORLD.VLT")
add_dependencies(game_world_object_tests demo-world)
