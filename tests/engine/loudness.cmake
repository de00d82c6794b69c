# The loudness measurement over the real libmpv, and against an independent
# meter (libebur128, used here only).
add_library(ormel_loudness_signals STATIC ${CMAKE_CURRENT_LIST_DIR}/loudness_signals.cpp)
target_link_libraries(ormel_loudness_signals PUBLIC ormel_engine ormel_test_support)

ormel_add_test(NAME loudness_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/loudness_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/support/lsan_suppressions.cpp
    LIBS ormel_loudness_signals
    LABELS engine mpv)

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_check_modules(EBUR128 QUIET IMPORTED_TARGET libebur128)
endif()
if(EBUR128_FOUND)
    ormel_add_test(NAME loudness_reference_test QT
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/loudness_reference_test.cpp
                ${CMAKE_SOURCE_DIR}/tests/support/lsan_suppressions.cpp
        LIBS ormel_loudness_signals PkgConfig::EBUR128
        LABELS engine mpv)
else()
    message(STATUS "libebur128 absent: the loudness reference test is not built (scripts/setup installs it)")
endif()
