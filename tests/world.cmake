# The world section: world model, vertex pool, BSP, lights, mappings and scene nodes.
quellmark_test(world_tests
  SOURCES
    world_fixture.cpp
    object_fixture.cpp
    world_test.cpp
    world_bsp_test.cpp
    scene_node_test.cpp
    world_mapping_test.cpp
  LIBS test_support)
