# The note editor, the notes panel and the keyboard, on a shown window over the
# fake libmpv; a second reviewer is the journal tool in another process. The
# road of one note runs over the real libmpv on a generated clip.
ormel_add_test(NAME app_keys_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/keys_test.cpp
    LIBS ormel_app ormel_fake_mpv_control
    LABELS app)

ormel_add_test(NAME app_editor_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_test.cpp
    LIBS ormel_app ormel_fake_mpv_control
    LABELS app)
add_dependencies(app_editor_test journal_tool)
target_compile_definitions(app_editor_test PRIVATE ORMEL_JOURNAL_TOOL="$<TARGET_FILE:journal_tool>")

ormel_add_test(NAME app_notes_panel_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/notes_panel_test.cpp
    LIBS ormel_app ormel_fake_mpv_control
    LABELS app)
add_dependencies(app_notes_panel_test journal_tool)
target_compile_definitions(app_notes_panel_test PRIVATE
    ORMEL_JOURNAL_TOOL="$<TARGET_FILE:journal_tool>")

ormel_add_test(NAME app_note_road_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/note_road_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/support/lsan_suppressions.cpp
    LIBS ormel_app ormel_fake_mpv_control
    LABELS app mpv)

# Takes docs/editor.png: the window on a real clip with the editor open and the
# notes panel shown. Run by hand under an X server (see docs/guide.md).
add_executable(app_notes_screenshot ${CMAKE_CURRENT_LIST_DIR}/notes_screenshot.cpp)
target_link_libraries(app_notes_screenshot PRIVATE ormel_app ormel_test_support)

ormel_add_test(NAME app_theme_fit_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/theme_fit_test.cpp
    LIBS ormel_app ormel_fake_mpv_control
    LABELS app)

# Markers, next and previous note, go to a timecode, the file's own timecode,
# and the journal followed live while the journal tool saves in another process.
ormel_add_test(NAME app_navigation_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/navigation_test.cpp
    LIBS ormel_app ormel_fake_mpv_control
    LABELS app)
add_dependencies(app_navigation_test journal_tool)
target_compile_definitions(app_navigation_test PRIVATE
    ORMEL_JOURNAL_TOOL="$<TARGET_FILE:journal_tool>")

# The notes panel and the editor on their own, over a journal in a temporary
# folder: no window, no player.
ormel_add_test(NAME app_notes_parts_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/notes_parts_test.cpp
    LIBS ormel_app ormel_fake_mpv_control
    LABELS app)
