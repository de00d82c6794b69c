# The PDF report's time per note on a 1080p clip (pictures from the offscreen
# player, painting, PDF). Needs ffmpeg at run time; see the top of the source.
if(TARGET ormel_app)
    add_executable(export_bench ${CMAKE_CURRENT_LIST_DIR}/export_bench.cpp)
    target_link_libraries(export_bench PRIVATE ormel_app Qt6::Gui)
endif()
