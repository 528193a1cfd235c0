quellmark_test(render_tests
  SOURCES camera_test.cpp
  LIBS render)
quellmark_test(render_frame_tests
  SOURCES render_world_fixture.cpp render_span_buffer_test.cpp render_frame_test.cpp
    render_lighting_test.cpp
  LIBS render)
# The demo world is a build output; its frames are checked once it is written.
quellmark_test(render_demo_world_tests
  SOURCES render_world_fixture.cpp render_demo_world_test.cpp
  LIBS render)
target_compile_definitions(render_demo_world_tests PRIVATE
  QUELLMARK_DEMO_WORLD="${PROJECT_BINARY_DIR}/play/WORLD.VLT")
add_dependencies(render_demo_world_tests demo-world)
quellmark_test(render_raster_tests
  SOURCES render_raster_test.cpp
  LIBS render)
