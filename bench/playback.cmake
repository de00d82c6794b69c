# Real-time playback through the software video output, bare and in the whole
# window, against mpv's own outputs. Needs ffmpeg, mpv and Xvfb at run time; see
# the top of the source for the command.
if(TARGET ormel_app)
    add_executable(playback_bench ${CMAKE_CURRENT_SOURCE_DIR}/playback_bench.cpp)
    target_link_libraries(playback_bench PRIVATE ormel_app ormel_engine Qt6::Widgets)
endif()
