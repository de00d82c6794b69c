# Export from the window, over the real libmpv on clips of known colours: the save
# dialog, each format written beside the video, the PDF report's progress and its
# Cancel button, and the failures shown in the warning box.
ormel_add_test(NAME app_export_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/export_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/support/lsan_suppressions.cpp
    LIBS ormel_app
    LABELS app mpv)

# The command line's PDF report over the real libmpv: the program run as a process
# without a display, its page of delivery checks against the file measured here.
ormel_add_test(NAME app_export_command_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/export_command_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/support/lsan_suppressions.cpp
    LIBS ormel_app
    LABELS app mpv)
target_compile_definitions(app_export_command_test PRIVATE ORMEL_EXECUTABLE="$<TARGET_FILE:ormel>")
add_dependencies(app_export_command_test ormel)
