# The overlays and the theme, drawn offscreen.
ormel_add_test(NAME view_compliance_bar_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/compliance_bar_test.cpp
    LIBS ormel_view
    LABELS view)
ormel_add_test(NAME view_audio_meter_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_meter_test.cpp
    LIBS ormel_view
    LABELS view)
ormel_add_test(NAME view_style_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/style_test.cpp
    LIBS ormel_view
    LABELS view)
ormel_add_test(NAME view_safe_areas_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/safe_areas_test.cpp
    LIBS ormel_view
    LABELS view)
