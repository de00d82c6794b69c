# The cost of the poll in libmpv calls (fake libmpv); files a user may open or
# drop, and many opens and a long loop in one process (real libmpv).
ormel_add_test(NAME app_poll_cost_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/poll_cost_test.cpp
    LIBS ormel_app ormel_fake_mpv_control
    LABELS app)

ormel_add_test(NAME app_bad_files_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bad_files_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/support/lsan_suppressions.cpp
    LIBS ormel_app
    LABELS app mpv)

# The short form (100 opens, a 30 s loop); scripts/longrun runs the long one.
# One malloc arena, so that the memory figures are what the process holds (see
# the top of the source).
ormel_add_test(NAME app_longrun_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/longrun_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/support/lsan_suppressions.cpp
    LIBS ormel_app
    LABELS app mpv longrun)
set_tests_properties(app_longrun_test PROPERTIES ENVIRONMENT "GLIBC_TUNABLES=glibc.malloc.arena_max=1")

ormel_add_test(NAME app_playlist_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/playlist_test.cpp
    LIBS ormel_app ormel_fake_mpv_control
    LABELS app)
