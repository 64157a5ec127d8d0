# The panel's serial names exist once, in the build's serial back end. This reads that list
# and writes it, with the font's name, where the rest of the tree takes them from:
# panel_facts.py beside the program (the launcher, the demo, the Python tests and the Windows
# zip) and panel_ports.h (the fuzz harness). The first name is the one under which a chosen
# device is shown to the panel.
if(WIN32)
  set(PANEL_PORTS_SOURCE ${PROJECT_SOURCE_DIR}/src/link/port_win32.cpp)
else()
  set(PANEL_PORTS_SOURCE ${PROJECT_SOURCE_DIR}/src/link/port_posix.cpp)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PANEL_PORTS_SOURCE})
file(READ ${PANEL_PORTS_SOURCE} panel_ports_text)
string(REGEX MATCH "myport\\[\\] = {[^}]*}" panel_ports_text "${panel_ports_text}")
string(REGEX MATCHALL "\"[^\"]+\"" PANEL_PORTS "${panel_ports_text}")
if(NOT PANEL_PORTS)
  message(FATAL_ERROR "no myport list found in ${PANEL_PORTS_SOURCE}")
endif()
list(GET PANEL_PORTS 0 PANEL_SHOWN_AS)
list(JOIN PANEL_PORTS ", " PANEL_PORTS_JOINED)
configure_file(${CMAKE_CURRENT_LIST_DIR}/panel_facts.py.in ${CMAKE_BINARY_DIR}/panel_facts.py @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/panel_ports.h.in ${CMAKE_BINARY_DIR}/generated/panel_ports.h @ONLY)
