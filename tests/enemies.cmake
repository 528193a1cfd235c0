# The enemies: their helpers and keywords, the path graph, the alien base class in small worlds,
# the manager's tick and lists with test aliens, and the spawn on the demo world.
quellmark_test(enemy_tests
  SOURCES
    game_world_fixture.cpp
    game_player_fixture.cpp
    enemy_fixture.cpp
    enemy_manager_test.cpp
    enemy_alien_test.cpp
    enemy_helpers_test.cpp
    enemy_path_graph_test.cpp
    enemy_spawn_test.cpp
    enemy_path_alien_test.cpp
    enemy_turret_test.cpp
    enemy_squad_test.cpp
    enemy_man_test.cpp
    enemy_truck_test.cpp
    enemy_flyer_fixture.cpp
    enemy_drone_test.cpp
    enemy_ship_test.cpp
    enemy_flyer_demo_test.cpp
  LIBS enemies test_support)
target_compile_definitions(enemy_tests PRIVATE
  QUELLMARK_DEMO_WORLD="${PROJECT_BINARY_DIR}/play/WORLD.VLT")
add_dependencies(enemy_tests demo-world)
