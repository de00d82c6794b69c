# The journal's text helpers: decimals, UTF-8, line ends, white space.
ormel_add_test(NAME journal_text_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_test.cpp
    LIBS ormel_journal
    LABELS journal)
