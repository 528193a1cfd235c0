# Object definitions and instances: the "OBJECTS" section, meshes, keyframes, tracks and placing.
quellmark_test(object_tests
  SOURCES
    object_fixture.cpp
    object_check_test.cpp
    object_definition_test.cpp
    object_instance_test.cpp
    object_world_test.cpp
    world_fixture.cpp
  LIBS test_support)
