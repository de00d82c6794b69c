# Real-time playback on a private X server, bare and in the whole window, against
# mpv's and VLC's X11 outputs. Needs ffmpeg, mpv, VLC, xdotool and Xvfb at run
# time (scripts/setup --bench); see the top of the source for the command.
if(TARGET ormel_app)
    # VLC refuses to start as root: this library, preloaded, answers another id.
    add_library(unprivileged_uid SHARED ${CMAKE_CURRENT_SOURCE_DIR}/unprivileged.cpp)
    add_executable(playback_bench ${CMAKE_CURRENT_SOURCE_DIR}/playback_bench.cpp)
    target_link_libraries(playback_bench PRIVATE ormel_app ormel_engine ormel_picture_quality
        Qt6::Widgets)
    target_compile_definitions(playback_bench PRIVATE
        ORMEL_UNPRIVILEGED_LIBRARY="$<TARGET_FILE:unprivileged_uid>")
    add_dependencies(playback_bench unprivileged_uid)
endif()
