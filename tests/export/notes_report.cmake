# The PDF report, read back with poppler's pdftotext and pdftoppm; its pictures
# come from the offscreen player over the real libmpv.
ormel_add_test(NAME export_notes_report_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/notes_report_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/support/lsan_suppressions.cpp
    LIBS ormel_export
    LABELS export mpv)
