# The layer on Windows. The fronts give the system code the system's own
# services: the kernel, C runtime, socket, tool-help and window fronts are
# their headers over the Win32 backend; the IP helper front adds the two old
# table exports the system may lack; the class library runs on real windows.
# Nothing of types, linux, qt or res is built, and of inventory only the
# owner naming and the owner identities (which know none).
add_subdirectory(win32)

# portlens_front_headers(<folder>) defines portlens_<folder> from the
# folder's headers alone, linking the Win32 backend.
function(portlens_front_headers folder)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
  add_library(portlens_${folder} INTERFACE ${headers})
  target_include_directories(portlens_${folder} INTERFACE ${PROJECT_SOURCE_DIR})
  target_link_libraries(portlens_${folder} INTERFACE portlens_win32)
  set_target_properties(portlens_${folder} PROPERTIES PORTLENS_LAYER_ROLE front)
endfunction()

foreach(folder kernel crt winsock toolhelp user)
  portlens_front_headers(${folder})
endforeach()

portlens_layer_library(iphlpapi front SOURCES iphlpapi/ext_table_supplement.cpp PUBLIC portlens_kernel portlens_win32)
# Keeps the file that offers the supplements in every program (i686 names
# carry a leading underscore).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_link_options(portlens_iphlpapi INTERFACE "LINKER:--undefined=_portlens_iphlpapi_offered")
else()
  target_link_options(portlens_iphlpapi INTERFACE "LINKER:--undefined=portlens_iphlpapi_offered")
endif()

# What the snapshot command tells the layer about the owners it names.
portlens_layer_library(inventory front SOURCES inventory/owner_naming_win32.cpp inventory/owner_identity_win32.cpp
  inventory/connection_trace_win32.cpp PUBLIC portlens_win32)

# The class library: what every backend shares, and its Windows halves.
set(AFX ${CMAKE_CURRENT_SOURCE_DIR}/afx)
portlens_layer_library(afx front
  SOURCES ${AFX}/cstring.cpp ${AFX}/compact_text.cpp ${AFX}/cmdtarget.cpp ${AFX}/dc.cpp ${AFX}/listctrl.cpp
          ${AFX}/wnd_messages.cpp ${AFX}/dialog_commands.cpp ${AFX}/winapp_common.cpp
          ${AFX}/wnd_win32.cpp ${AFX}/dialog_win32.cpp ${AFX}/winapp_win32.cpp ${AFX}/window_binding_win32.cpp
  PUBLIC portlens_user portlens_win32)
# The layer's start-up code: the program's WinMain. Linked only into programs.
add_library(portlens_app_main OBJECT ${AFX}/app_main_win32.cpp)
target_link_libraries(portlens_app_main PRIVATE portlens_afx)

# What the system code links.
add_library(portlens_platform INTERFACE)
target_link_libraries(portlens_platform INTERFACE
  portlens_kernel portlens_crt portlens_winsock portlens_iphlpapi portlens_toolhelp portlens_user portlens_afx)
