tavro_add_qtest(NAME key_words_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/key_words_test.cpp
                LIBS app_models LABELS unit TIMEOUT 30)
