# The application shell: start-up, the window's layout, opening and the poll,
# the transport. Window tests run over the fake libmpv; the playback tests over
# the real one with generated clips.
ormel_add_test(NAME app_command_line_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp
    LIBS ormel_app
    LABELS app)

ormel_add_test(NAME app_layout_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout_test.cpp
    LIBS ormel_app ormel_fake_mpv_control
    LABELS app)

ormel_add_test(NAME app_window_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp
    LIBS ormel_app ormel_fake_mpv_control
    LABELS app)

ormel_add_test(NAME app_transport_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/transport_test.cpp
    LIBS ormel_app ormel_fake_mpv_control
    LABELS app)

ormel_add_test(NAME app_playback_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/playback_test.cpp
    LIBS ormel_app
    LABELS app mpv)

# The label and the picture name one frame, on clips whose frames show their number.
ormel_add_test(NAME app_frame_exact_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_exact_test.cpp
    LIBS ormel_app
    LABELS app mpv)

# Start-up and shutdown as the program runs them, in this process: each test
# makes its own application object.
ormel_add_test(NAME app_start_up_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/start_up_test.cpp
    LIBS ormel_app ormel_fake_mpv_control Qt6::Test
    LABELS app mpv)
# The icon is looked up beside the executable.
add_dependencies(app_start_up_test ormel_icon)
add_custom_command(TARGET app_start_up_test POST_BUILD COMMAND ${CMAKE_COMMAND} -E copy_if_different
    ${ORMEL_ICON} $<TARGET_FILE_DIR:app_start_up_test>/ormel.ico)

# The program itself: the command line, and the start-up box under a real X server.
ormel_add_test(NAME app_main_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_test.cpp
    LIBS ormel_fake_mpv_control
    LABELS app)
target_compile_definitions(app_main_test PRIVATE ORMEL_EXECUTABLE="$<TARGET_FILE:ormel>")
add_dependencies(app_main_test ormel)

# The badge's loudness row over the real libmpv.
ormel_add_test(NAME app_loudness_window_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/loudness_window_test.cpp
    LIBS ormel_app ormel_loudness_signals
    LABELS app mpv)

# The safe areas over the real libmpv's picture.
ormel_add_test(NAME app_safe_areas_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/safe_areas_window_test.cpp
    LIBS ormel_app
    LABELS app mpv)

# The delivery check of the command line: the program itself, without a display,
# on clips with planted faults.
ormel_add_test(NAME app_check_command_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/check_command_test.cpp
    LABELS app mpv)
target_compile_definitions(app_check_command_test PRIVATE ORMEL_EXECUTABLE="$<TARGET_FILE:ormel>")
add_dependencies(app_check_command_test ormel)

# The delivery checks in the window over the real libmpv: the badge's row, the
# timeline's marks, the keys and the destination.
ormel_add_test(NAME app_delivery_window_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/delivery_window_test.cpp
    LIBS ormel_app ormel_loudness_signals
    LABELS app mpv)
