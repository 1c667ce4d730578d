# Server values made fit to show: bounded masked texts, call lengths and lead scores.
tavro_add_qtest(NAME models_shown_values_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/shown_values_test.cpp
                LIBS app_models LABELS unit)
