# Pictures rendered offscreen by a second player, over the real libmpv.
ormel_add_test(NAME frame_grabber_test QT
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/frame_grabber_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/support/lsan_suppressions.cpp
    LIBS ormel_engine
    LABELS engine mpv)
