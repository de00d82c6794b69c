# The delivery standards' table and the loudness verdict, with the badge's menu
# that offers the standards.
ormel_add_test(NAME delivery_loudness_verdict_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/loudness_verdict_test.cpp
    LIBS ormel_delivery ormel_view
    LABELS delivery view)

# The destinations and the delivery verdict over their checks.
ormel_add_test(NAME delivery_report_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/delivery_report_test.cpp
    LIBS ormel_delivery
    LABELS delivery)
