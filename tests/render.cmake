quellmark_test(render_tests
  SOURCES camera_test.cpp
  LIBS render)
