# The video area: sizing rule, image reuse, placeholder, rendering with libmpv.
if(TARGET ormel_engine)
    ormel_add_test(NAME video_surface_test QT
        SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/video_surface_test.cpp
        LIBS ormel_engine ormel_fake_mpv_control
        LABELS engine mpv)
    # Again on a screen scaled by 1.5, where the render size is in device pixels.
    add_test(NAME video_surface_scaled_test COMMAND video_surface_test
        --gtest_filter=VideoSurfaceFake.ScaledScreenRendersInDevicePixels)
    set_tests_properties(video_surface_scaled_test PROPERTIES
        LABELS "engine;mpv" ENVIRONMENT "QT_SCALE_FACTOR=1.5")
endif()
