# The platform layer headless (SDL's dummy drivers), and one real window under Xvfb.
quellmark_test(platform_tests
  SOURCES
    platform_clock_test.cpp
    platform_keyboard_test.cpp
    platform_registry_test.cpp
    platform_file_lookup_test.cpp
    platform_app_test.cpp
    platform_present_test.cpp
    platform_ui_test.cpp
  LIBS platform)
