# The last picture's time, learned by a headless player over the real libmpv,
# against FFmpeg's own reading of the files (ffprobe).
ormel_add_test(NAME last_frame_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/last_frame_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/support/lsan_suppressions.cpp
    LIBS ormel_engine ormel_test_support
    LABELS engine mpv)
