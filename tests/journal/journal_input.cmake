# Journals edited by hand: read or refused, never written.
ormel_add_test(NAME journal_input_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/journal_input_test.cpp
    LIBS ormel_journal
    LABELS journal)
