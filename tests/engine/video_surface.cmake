# The video area: sizing rule, image reuse, placeholder, rendering with libmpv.
if(TARGET ormel_engine)
    ormel_add_test(NAME video_surface_test QT
        SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/video_surface_test.cpp
        LIBS ormel_engine ormel_fake_mpv_control
        LABELS engine mpv)
endif()
