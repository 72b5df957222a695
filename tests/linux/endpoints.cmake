# The IP helper's endpoint tables on Linux: parsers, owners, sources, the two
# table requests, record and replay, and live loopback checks.
set(ENDPOINT_TEST_DIR ${CMAKE_CURRENT_LIST_DIR}/endpoints)
get_filename_component(ENDPOINT_DATA_DIR ${CMAKE_CURRENT_LIST_DIR}/../data/endpoints ABSOLUTE)

# Loopback sockets and the scenario the live tests and the recorder share.
portlens_test_support(portlens_loopback_support
  SOURCES ${ENDPOINT_TEST_DIR}/loopback_sockets.cpp ${ENDPOINT_TEST_DIR}/loopback_scenario.cpp
  LIBS portlens_kernel_seams portlens_platform)
target_include_directories(portlens_loopback_support PUBLIC ${ENDPOINT_TEST_DIR})

# A kernel reader in memory and socket-dump replies built byte for byte; the
# helper and owner tests use them too.
portlens_test_support(portlens_kernel_reader_fakes STATIC
  SOURCES ${ENDPOINT_TEST_DIR}/memory_kernel_reader.cpp ${ENDPOINT_TEST_DIR}/sock_diag_builder.cpp
  LIBS portlens_fixture_reader portlens_platform)
target_include_directories(portlens_kernel_reader_fakes PUBLIC ${ENDPOINT_TEST_DIR})

portlens_test(linux_endpoint_tests
  SOURCES
    ${ENDPOINT_TEST_DIR}/sock_diag_parser_test.cpp
    ${ENDPOINT_TEST_DIR}/proc_net_parser_test.cpp
    ${ENDPOINT_TEST_DIR}/ipv4_endpoint_test.cpp
    ${ENDPOINT_TEST_DIR}/tcp_state_map_test.cpp
    ${ENDPOINT_TEST_DIR}/socket_owners_test.cpp
    ${ENDPOINT_TEST_DIR}/owner_updates_test.cpp
    ${ENDPOINT_TEST_DIR}/endpoint_source_test.cpp
    ${ENDPOINT_TEST_DIR}/socket_dump_test.cpp
    ${ENDPOINT_TEST_DIR}/table_rows.cpp
    ${ENDPOINT_TEST_DIR}/ext_tables_replay_test.cpp
    ${ENDPOINT_TEST_DIR}/ss_oracle.cpp
    ${ENDPOINT_TEST_DIR}/ext_tables_live_test.cpp
    ${ENDPOINT_TEST_DIR}/recording_kernel_reader_test.cpp
    ${ENDPOINT_TEST_DIR}/sock_diag_socket_test.cpp
    ${ENDPOINT_TEST_DIR}/tcp_counters_live_test.cpp
    ${ENDPOINT_TEST_DIR}/held_dump_live_test.cpp
    ${ENDPOINT_TEST_DIR}/btf_layout_test.cpp
    ${ENDPOINT_TEST_DIR}/network_namespaces_test.cpp
    ${ENDPOINT_TEST_DIR}/descriptor_iterator_test.cpp
  LIBS portlens_loopback_support portlens_kernel_reader_fakes)
target_compile_definitions(linux_endpoint_tests PRIVATE
  PORTLENS_ENDPOINT_DATA="${ENDPOINT_DATA_DIR}")

# Not a test: captures tests/data/endpoints/loopback from the live machine.
add_executable(record_loopback_fixture ${ENDPOINT_TEST_DIR}/record_loopback_fixture.cpp)
target_compile_options(record_loopback_fixture PRIVATE ${PORTLENS_TEST_COMPILE_OPTIONS})
target_link_libraries(record_loopback_fixture PRIVATE portlens_loopback_support)
