quellmark_test(matrix_tests
  SOURCES matrix_test.cpp
  LIBS engine)
