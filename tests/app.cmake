# The application and its game view headless, the program itself on bad worlds, and one real
# window under Xvfb.
quellmark_test(app_tests
  SOURCES
    game_world_fixture.cpp
    program_run.cpp
    app_test.cpp
    app_program_test.cpp
  LIBS app test_support)
target_compile_definitions(app_tests PRIVATE QUELLMARK_PROGRAM="$<TARGET_FILE:quellmark>")
add_dependencies(app_tests quellmark)

# Hand-made bad archives through the real game and the checker.
quellmark_test(hostile_archive_tests
  SOURCES
    game_world_fixture.cpp
    world_fixture.cpp
    program_run.cpp
    hostile_archive_test.cpp
  LIBS test_support)
target_compile_definitions(hostile_archive_tests PRIVATE
  QUELLMARK_PROGRAM="$<TARGET_FILE:quellmark>" WORLDCHECK_PROGRAM="$<TARGET_FILE:worldcheck>")
add_dependencies(hostile_archive_tests quellmark worldcheck)

add_executable(game_world_writer game_world_writer.cpp game_world_fixture.cpp)
target_link_libraries(game_world_writer PRIVATE worldwriter)

# The real window end to end, skipped where there is no xvfb-run.
add_test(NAME app.window_end_to_end
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app_window_check.sh
    $<TARGET_FILE:quellmark> $<TARGET_FILE:game_world_writer>)
set_tests_properties(app.window_end_to_end PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)

# The craft flown with the keyboard through the demo world in a real window.
add_test(NAME app.flight_end_to_end
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app_flight_check.sh
    $<TARGET_FILE:quellmark> ${PROJECT_BINARY_DIR}/play/WORLD.VLT)
set_tests_properties(app.flight_end_to_end PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
