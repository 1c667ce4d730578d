# pc in Xvfb driven only through the accessibility tree (AT-SPI) and the keyboard, as a screen
# reader user drives it: an agent's whole day, and sign-in cycles with a reader attached.
add_test(NAME e2e_agent_day
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/atspi/agent_day.py ${CMAKE_BINARY_DIR})
add_test(NAME e2e_sign_in_cycles_reader
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/atspi/sign_in_cycles.py
                 ${CMAKE_BINARY_DIR} 4)
# Nothing links the scripts: make sure ctest finds what they run built.
add_custom_target(e2e_atspi_deps ALL DEPENDS pc crm-server app)
set_tests_properties(e2e_agent_day e2e_sign_in_cycles_reader PROPERTIES LABELS e2e TIMEOUT 400
  RESOURCE_LOCK atspi_desk)
