# The platform layer headless (SDL's dummy drivers), and one real window under Xvfb.
quellmark_test(platform_tests
  SOURCES
    platform_clock_test.cpp
    platform_keyboard_test.cpp
    platform_registry_test.cpp
    platform_file_lookup_test.cpp
    platform_app_test.cpp
    platform_present_test.cpp
    platform_window_test.cpp
    platform_ui_test.cpp
  LIBS platform)

# The real window end to end, skipped where there is no xvfb-run.
add_executable(platform_window_check platform_window_check.cpp)
target_link_libraries(platform_window_check PRIVATE platform)
add_test(NAME platform.window_end_to_end
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/platform_window_check.sh
    $<TARGET_FILE:platform_window_check>)
set_tests_properties(platform.window_end_to_end PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
