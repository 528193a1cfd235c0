# The tools end to end: the sample archives list cleanly, a malformed one fails in words.
add_test(NAME tools.sample_archives
  COMMAND $<TARGET_FILE:sample-archive> ${CMAKE_CURRENT_BINARY_DIR}/samples)
set_tests_properties(tools.sample_archives PROPERTIES FIXTURES_SETUP samples)
add_test(NAME tools.worldcheck_lists_sample
  COMMAND $<TARGET_FILE:worldcheck> ${CMAKE_CURRENT_BINARY_DIR}/samples/sample.vlt)
set_tests_properties(tools.worldcheck_lists_sample PROPERTIES
  FIXTURES_REQUIRED samples
  PASS_REGULAR_EXPRESSION "5 sections.*GRAPH.*LEVEL\\.GRAPH.*ABCDEFGHIJKLMNOPQRST.*BLOCK\\.BIN +[0-9]+ +10000")
add_test(NAME tools.worldcheck_refuses_garbage
  COMMAND $<TARGET_FILE:worldcheck> ${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt)
set_tests_properties(tools.worldcheck_refuses_garbage PROPERTIES
  PASS_REGULAR_EXPRESSION "not a readable world archive")

quellmark_test(tools_tests
  SOURCES scene_file_test.cpp
  LIBS worldwriter)

# The demo world as the build writes it.
quellmark_test(demo_world_tests
  SOURCES demo_world_test.cpp
  LIBS worldwriter)
target_compile_definitions(demo_world_tests PRIVATE QUELLMARK_DEMO_DIR="${PROJECT_BINARY_DIR}/play")
add_dependencies(demo_world_tests demo-world)

quellmark_test(scene_build_tests
  SOURCES scene_build_test.cpp
  LIBS test_support worldwriter)
target_compile_definitions(scene_build_tests PRIVATE
  QUELLMARK_DEMO_SCENE="${PROJECT_SOURCE_DIR}/tools/worlds/demo.scene")
