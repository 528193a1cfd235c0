quellmark_test(render_tests
  SOURCES camera_test.cpp overlay_test.cpp
  LIBS render)
quellmark_test(render_frame_tests
  SOURCES render_world_fixture.cpp render_span_buffer_test.cpp render_frame_test.cpp
    render_lighting_test.cpp render_sorted_frame_test.cpp render_screen_box_test.cpp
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
# Model instances drawn among the world's polygons, and golden frames of the demo world that a
# tool of its own recomputes in a fresh process.
quellmark_test(render_model_tests
  SOURCES render_world_fixture.cpp object_fixture.cpp render_model_stage_test.cpp
  LIBS render test_support)
add_executable(render_frame_hash render_frame_hash.cpp render_golden_frames.cpp
  render_world_fixture.cpp)
target_link_libraries(render_frame_hash PRIVATE render)
quellmark_test(render_golden_tests
  SOURCES render_golden_frames.cpp render_world_fixture.cpp render_golden_test.cpp
  LIBS render)
target_compile_definitions(render_golden_tests PRIVATE
  QUELLMARK_DEMO_WORLD="${PROJECT_BINARY_DIR}/play/WORLD.VLT"
  QUELLMARK_FRAME_HASH="$<TARGET_FILE:render_frame_hash>")
add_dependencies(render_golden_tests demo-world render_frame_hash)
# The sorted-list frame with the pool's reallocation made to fail.
quellmark_test(render_sorted_growth_tests
  SOURCES render_world_fixture.cpp render_sorted_growth_test.cpp
  LIBS render)
target_link_options(render_sorted_growth_tests PRIVATE -Wl,--wrap=_Z11PoolReallocPvii)
# The polygon-callback frame on small worlds and on the demo world.
quellmark_test(render_callback_tests
  SOURCES render_golden_frames.cpp render_world_fixture.cpp render_callback_test.cpp
  LIBS render)
target_compile_definitions(render_callback_tests PRIVATE
  QUELLMARK_DEMO_WORLD="${PROJECT_BINARY_DIR}/play/WORLD.VLT")
add_dependencies(render_callback_tests demo-world)
# The z-buffered model path's front ends and span routines.
quellmark_test(render_zbuffer_tests
  SOURCES render_world_fixture.cpp render_zbuffer_test.cpp render_depth_ramp_test.cpp
    render_z_spans_test.cpp
  LIBS render)
