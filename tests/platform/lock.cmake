# The journal lock and the durable replacement of a file.
ormel_add_test(NAME platform_lock_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/lock_test.cpp
    LIBS ormel_platform
    LABELS platform)
ormel_add_test(NAME platform_random_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/random_test.cpp
    LIBS ormel_platform
    LABELS platform)
