# The exports of a journal: CSV, EDL and SubRip bytes, read back by Python's csv
# module and a strict CMX3600 reader, and their atomic write beside the video.
ormel_add_test(NAME export_formats_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/export_test.cpp
    LIBS ormel_export
    LABELS export)
