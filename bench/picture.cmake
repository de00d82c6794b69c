# What the video surface draws against FFmpeg's accurate conversion, by SSIM and
# PSNR. The measurement is a library so that playback_bench prints it with its CPU
# figures; picture_bench runs it alone. Needs ffmpeg at run time; see the top of
# picture_bench.cpp for the command.
if(TARGET ormel_app)
    add_library(ormel_picture_quality STATIC ${CMAKE_CURRENT_LIST_DIR}/picture_quality.cpp)
    target_link_libraries(ormel_picture_quality PUBLIC ormel_engine Qt6::Widgets)
    # VLC's own picture, as root too (the library is playback_bench's).
    target_compile_definitions(ormel_picture_quality
        PRIVATE ORMEL_UNPRIVILEGED_LIBRARY="$<TARGET_FILE:unprivileged_uid>")
    add_executable(picture_bench ${CMAKE_CURRENT_LIST_DIR}/picture_bench.cpp)
    target_link_libraries(picture_bench PRIVATE ormel_picture_quality ormel_app)
    add_dependencies(picture_bench unprivileged_uid)
endif()
