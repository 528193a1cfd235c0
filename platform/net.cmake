# The network session service: the message codec (no ENet, so tests and the fuzzer drive it
# directly), the ENet transport, a raw peer for the tests, and the fuzzer's seed tool.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)

add_library(platform_net_wire STATIC ${CMAKE_CURRENT_SOURCE_DIR}/net_wire.cpp)
target_include_directories(platform_net_wire PUBLIC ${PROJECT_SOURCE_DIR})

add_library(platform_net STATIC ${CMAKE_CURRENT_SOURCE_DIR}/net_session.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/net_lobby.cpp)
target_link_libraries(platform_net PUBLIC platform_net_wire Threads::Threads PRIVATE PkgConfig::ENET)

add_library(platform_net_testing STATIC ${CMAKE_CURRENT_SOURCE_DIR}/net_raw_peer.cpp)
target_link_libraries(platform_net_testing PUBLIC platform_net_wire PRIVATE PkgConfig::ENET)

# Writes one encoded message of every kind into the directory given: the fuzzer's seeds.
add_executable(net-seeds ${CMAKE_CURRENT_SOURCE_DIR}/net_seeds.cpp)
target_link_libraries(net-seeds PRIVATE platform_net_testing)
