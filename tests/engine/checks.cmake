# The delivery checks over the real libmpv, against FFmpeg's own filters.
ormel_add_test(NAME checks_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/checks_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/support/lsan_suppressions.cpp
    LIBS ormel_engine
    LABELS engine mpv)
