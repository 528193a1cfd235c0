quellmark_test(texture_tests
  SOURCES
    texture_fixture.cpp
    texture_palette_test.cpp
    texture_test.cpp
    texture_cache_test.cpp
    texture_bmp_test.cpp
    texture_writer_test.cpp
  LIBS test_support)
