quellmark_test(engine_tests
  SOURCES
    memory_pool_test.cpp
    name_hash_test.cpp
    packed_stream_test.cpp
    packed_writer_test.cpp
    property_list_test.cpp
    random_test.cpp
    world_archive_test.cpp
  LIBS test_support)
