# Start-up to the first picture and resident memory while playing, of the real
# executable against mpv, on a private X server. Needs ffmpeg, mpv, Xvfb and
# xdotool at run time; see the top of the source for the command.
find_package(X11)
if(TARGET ormel AND X11_FOUND)
    add_executable(startup_bench ${CMAKE_CURRENT_SOURCE_DIR}/startup_bench.cpp)
    target_link_libraries(startup_bench PRIVATE ormel_platform ormel_test_support X11::X11)
    # The executable it measures is built first and found by its path.
    add_dependencies(startup_bench ormel)
    target_compile_definitions(startup_bench PRIVATE ORMEL_EXECUTABLE="$<TARGET_FILE:ormel>")
endif()
