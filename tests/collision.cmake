# Slide collision, line of sight and ray casts against small worlds.
quellmark_test(collision_tests
  SOURCES render_world_fixture.cpp collision_test.cpp
  LIBS render)
