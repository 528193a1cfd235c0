# The application and its game view headless, the program itself on bad worlds and started by a
# lobby, and real windows under Xvfb.
quellmark_test(app_tests
  SOURCES
    game_world_fixture.cpp
    program_runner.cpp
    app_test.cpp
    app_program_test.cpp
    app_session_test.cpp
    app_cockpit_test.cpp
    app_golden_test.cpp
    app_menu_test.cpp
    app_full_screen_test.cpp
    app_splash_test.cpp
    fake_aliens.cpp
  LIBS app test_support platform_net)
target_compile_definitions(app_tests PRIVATE QUELLMARK_PROGRAM="$<TARGET_FILE:quellmark>"
  QUELLMARK_DEMO_WORLD="${PROJECT_BINARY_DIR}/play/WORLD.VLT")
add_dependencies(app_tests quellmark demo-world)

# Hand-made bad archives through the real game and the checker.
quellmark_test(hostile_archive_tests
  SOURCES
    game_world_fixture.cpp
    world_fixture.cpp
    program_runner.cpp
    hostile_archive_test.cpp
  LIBS test_support)
target_compile_definitions(hostile_archive_tests PRIVATE
  QUELLMARK_PROGRAM="$<TARGET_FILE:quellmark>" WORLDCHECK_PROGRAM="$<TARGET_FILE:worldcheck>")
add_dependencies(hostile_archive_tests quellmark worldcheck)

add_executable(game_world_writer game_world_writer.cpp game_world_fixture.cpp)
target_link_libraries(game_world_writer PRIVATE worldwriter)

# xvfb_check(NAME SECONDS SCRIPT ARGUMENTS...): app.NAME_end_to_end runs the script on a virtual
# display in a scratch directory holding the demo world; skipped where there is no xvfb-run.
function(xvfb_check name seconds script)
  add_test(NAME app.${name}_end_to_end
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/xvfb_check.sh ${PROJECT_BINARY_DIR}/play/WORLD.VLT
      ${script} ${ARGN})
  set_tests_properties(app.${name}_end_to_end PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${seconds})
endfunction()

# The real window end to end, skipped where there is no xvfb-run.
add_test(NAME app.window_end_to_end
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app_window_check.sh
    $<TARGET_FILE:quellmark> $<TARGET_FILE:game_world_writer>)
set_tests_properties(app.window_end_to_end PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)

# The craft flown with the keyboard through the demo world in a real window.
xvfb_check(flight 120 app_flight_check.py $<TARGET_FILE:quellmark>)

# A missile and the gun fired with the keyboard in the demo world in a real window.
xvfb_check(weapons 120 app_weapons_check.py $<TARGET_FILE:quellmark>)

# Reports how many players the game's session at a port has: for the dialog's end-to-end test.
add_executable(session_probe session_probe.cpp)
target_link_libraries(session_probe PRIVATE multiplayer platform_net)

# A session hosted through the multiplayer dialog in a real window and joined by a second
# program with a lobby's settings.
xvfb_check(session 120 app_session_check.py $<TARGET_FILE:quellmark> $<TARGET_FILE:session_probe>)

# Two headless runs of the program with a fixed seed and frame time agree on the demo world.
add_test(NAME app.test_run_agrees
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app_test_run_check.sh $<TARGET_FILE:quellmark>
    ${PROJECT_BINARY_DIR}/play/WORLD.VLT)
set_tests_properties(app.test_run_agrees PROPERTIES TIMEOUT 120)

# R switches the radar on in a real window over the demo world; the screenshot must match the
# frame the program holds.
xvfb_check(radar 120 app_radar_check.py $<TARGET_FILE:quellmark> frame.ppm)

# The splash, the size keys and the splash over the game-type dialog in a real window.
xvfb_check(display 240 app_display_check.py $<TARGET_FILE:quellmark>)

# The Options menu worked with the mouse, F2, and full screen and back in a real window.
xvfb_check(menu 180 app_menu_check.py $<TARGET_FILE:quellmark>)
