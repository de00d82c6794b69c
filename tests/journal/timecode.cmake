ormel_add_test(NAME timecode_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/timecode_test.cpp
    LIBS ormel_journal)
