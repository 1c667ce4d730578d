# Domain records: decoding rules, number masking and the fixed key orders of the written forms.
tavro_add_qtest(NAME models_lead_model_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/lead_model_test.cpp
                LIBS app_models LABELS unit)
tavro_add_qtest(NAME models_scheduled_call_model_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/scheduled_call_model_test.cpp
                LIBS app_models LABELS unit)
tavro_add_qtest(NAME models_message_model_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/message_model_test.cpp
                LIBS app_models LABELS unit)
tavro_add_qtest(NAME models_iso_date_time_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/iso_date_time_test.cpp
                LIBS app_models LABELS unit)
tavro_add_qtest(NAME models_queue_entry_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/queue_entry_test.cpp
                LIBS app_models LABELS unit)
