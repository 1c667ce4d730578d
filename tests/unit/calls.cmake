# The call owner and the automatic dialer, widget-free: the program clock's timer, the dialer's
# rules against a stand-in queue, and the owner's rules against a scripted server and a stand-in
# adb that logs what the phone is asked to do.
tavro_add_qtest(NAME calls_clock_timer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/clock_timer_test.cpp
                LIBS app_core_base LABELS unit)
tavro_add_qtest(NAME calls_auto_dialer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/auto_dialer_test.cpp
                LIBS app_calls LABELS unit)
tavro_add_qtest(NAME calls_owner_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/call_owner_test.cpp
                LIBS app_calls test_scripted_server stand_in_support LABELS unit TIMEOUT 120)
