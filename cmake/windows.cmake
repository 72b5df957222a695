# The Windows build: the layer on its Win32 backend (platform/windows_layer.cmake),
# the system code, the two programs and the tests that run under Wine.
# Nothing of Linux or Qt.

# XP SP2 is the oldest system with the owner-pid tables the supplement reads;
# process status comes from psapi.dll there, not from kernel32.
add_compile_definitions(_WIN32_WINNT=0x0502 WINVER=0x0502 PSAPI_VERSION=1)

add_subdirectory(platform)
add_subdirectory(process)
add_subdirectory(snapshot)

# The resource script, preprocessed with the same definitions as on Linux
# and compiled by windres into an object the program links.
string(REGEX REPLACE "^https://" "" PORTLENS_NOTICE_ADDRESS "${PORTLENS_LINK_ADDRESS}")
set(PORTLENS_RES_DIR ${PROJECT_SOURCE_DIR}/ui/res)
set(PORTLENS_RC_PREPROCESSED ${PROJECT_BINARY_DIR}/portlens.pp.rc)
set(PORTLENS_RES_OBJECT ${PROJECT_BINARY_DIR}/portlens_res.o)
file(GLOB PORTLENS_RC_INPUTS CONFIGURE_DEPENDS ${PORTLENS_RES_DIR}/*.rc ${PORTLENS_RES_DIR}/*.h
     ${PORTLENS_RES_DIR}/*.ico ${PORTLENS_RES_DIR}/*.manifest)
add_custom_command(
  OUTPUT ${PORTLENS_RC_PREPROCESSED}
  COMMAND ${CMAKE_C_COMPILER} -E -P -xc -DRC_INVOKED -I${PORTLENS_RES_DIR}
          "-DPORTLENS_NOTICE=\"Kelvo - ${PORTLENS_NOTICE_ADDRESS}\""
          "-DPORTLENS_EXE_NAME=\"portlens\""
          "-DPORTLENS_VERSION_NUMBERS=${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${PROJECT_VERSION_TWEAK}"
          "-DPORTLENS_VERSION_TEXT=\"${PROJECT_VERSION}\""
          -o ${PORTLENS_RC_PREPROCESSED} ${PORTLENS_RES_DIR}/portlens.rc
  DEPENDS ${PORTLENS_RC_INPUTS}
  COMMENT "Preprocessing portlens.rc"
  VERBATIM)
add_custom_command(
  OUTPUT ${PORTLENS_RES_OBJECT}
  COMMAND ${CMAKE_RC_COMPILER} --include-dir ${PORTLENS_RES_DIR} --input-format rc --output-format coff
          -i ${PORTLENS_RC_PREPROCESSED} -o ${PORTLENS_RES_OBJECT}
  WORKING_DIRECTORY ${PORTLENS_RES_DIR}
  DEPENDS ${PORTLENS_RC_PREPROCESSED} ${PORTLENS_RC_INPUTS}
  COMMENT "Compiling the resources with windres"
  VERBATIM)

file(GLOB PORTLENS_UI_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/ui/*.cpp)
add_library(portlens_ui STATIC ${PORTLENS_UI_SOURCES})
target_compile_definitions(portlens_ui PRIVATE LINK_ADDRESS_TEXT="${PORTLENS_LINK_ADDRESS}")
target_link_libraries(portlens_ui PUBLIC portlens_snapshot portlens_platform)

# The GUI program; the application object goes straight in, so that its
# static registration is never dropped by the linker.
add_executable(portlens WIN32 ${PROJECT_SOURCE_DIR}/app/vantor_app.cpp ${PORTLENS_RES_OBJECT})
target_link_libraries(portlens PRIVATE portlens_ui portlens_app_main)

# The console snapshot: the default tab-separated report only.
add_executable(portlens-snapshot ${PROJECT_SOURCE_DIR}/tools/snapshot_main_windows.cpp
               ${PROJECT_SOURCE_DIR}/tools/snapshot_report.cpp
               ${PROJECT_SOURCE_DIR}/tools/table_texts.cpp
               ${PROJECT_SOURCE_DIR}/tools/owner_naming_windows.cpp
               ${PROJECT_SOURCE_DIR}/tools/connection_trace_windows.cpp)
target_link_libraries(portlens-snapshot PRIVATE portlens_snapshot)

if(PORTLENS_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
