quellmark_test(render_tests
  SOURCES camera_test.cpp
  LIBS render)
quellmark_test(render_frame_tests
  SOURCES render_world_fixture.cpp render_span_buffer_test.cpp render_frame_test.cpp
    render_lighting_test.cpp
  LIBS render)
