# The store that lets crm-server answer a resent write (same Idempotency-Key) once.
tavro_add_qtest(NAME server_idempotency_store_test
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_idempotency_store_test.cpp
                LIBS crm_server_lib
                LABELS unit TIMEOUT 60)
