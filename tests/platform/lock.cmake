# The journal lock, the durable replacement of a file and random bytes.
ormel_add_test(NAME platform_lock_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/lock_test.cpp
    LIBS ormel_platform
    LABELS platform)
