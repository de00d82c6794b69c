# Real-time playback through the software video output, against mpv's own outputs.
# Needs ffmpeg, mpv and Xvfb at run time; see the top of the source for the command.
if(TARGET ormel_engine)
    add_executable(playback_bench ${CMAKE_CURRENT_SOURCE_DIR}/playback_bench.cpp)
    target_link_libraries(playback_bench PRIVATE ormel_engine Qt6::Widgets)
endif()
