# The network session service: the message codec, and sessions talking over loopback.
if(TARGET platform_net)
  quellmark_test(net_tests
    SOURCES net_wire_test.cpp net_session_test.cpp
    LIBS platform_net platform_net_testing)
endif()
