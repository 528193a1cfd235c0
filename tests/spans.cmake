quellmark_test(span_loop_tests
  SOURCES span_loop_test.cpp wide_span_test.cpp
  LIBS render)
