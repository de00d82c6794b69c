# The extended-length form of long paths.
ormel_add_test(NAME platform_long_path_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/long_path_test.cpp
    LIBS ormel_platform
    LABELS platform)
