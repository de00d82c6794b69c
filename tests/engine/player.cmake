# The player: against the real libmpv on generated clips, and against a fake
# libmpv for what the real one cannot be made to do.

# The fake libmpv, loaded through ORMEL_MPV_DLL; its use is told in
# fake_mpv/fake_mpv_control.h. Link ormel_fake_mpv_control to use it.
add_library(ormel_fake_mpv SHARED ${CMAKE_CURRENT_SOURCE_DIR}/fake_mpv/fake_mpv.cpp)
# The same, lacking mpv_render_context_free.
add_library(ormel_fake_mpv_incomplete SHARED ${CMAKE_CURRENT_SOURCE_DIR}/fake_mpv/fake_mpv.cpp)
target_compile_definitions(ormel_fake_mpv_incomplete PRIVATE ORMEL_FAKE_MPV_WITHOUT_RENDER_CONTEXT_FREE)
add_library(ormel_fake_mpv_control INTERFACE)
target_compile_definitions(ormel_fake_mpv_control INTERFACE
    ORMEL_FAKE_MPV_PATH="$<TARGET_FILE:ormel_fake_mpv>"
    ORMEL_FAKE_MPV_INCOMPLETE_PATH="$<TARGET_FILE:ormel_fake_mpv_incomplete>")
target_link_libraries(ormel_fake_mpv_control INTERFACE ${CMAKE_DL_LIBS})
add_dependencies(ormel_fake_mpv_control ormel_fake_mpv ormel_fake_mpv_incomplete)

# Plays a clip to its end and reports the peak readings, run by player_test in
# an environment without a sound server.
add_executable(player_levels_probe ${CMAKE_CURRENT_SOURCE_DIR}/player_levels_probe.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/lsan_suppressions.cpp)
target_link_libraries(player_levels_probe PRIVATE ormel_engine)

ormel_add_test(NAME player_test QT
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/player_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/support/lsan_suppressions.cpp
    LIBS ormel_engine
    LABELS engine mpv)
target_compile_definitions(player_test PRIVATE
    ORMEL_LEVELS_PROBE="$<TARGET_FILE:player_levels_probe>")
add_dependencies(player_test player_levels_probe)

ormel_add_test(NAME player_fake_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/player_fake_test.cpp
    LIBS ormel_engine ormel_fake_mpv_control
    LABELS engine)
target_compile_definitions(player_fake_test PRIVATE
    ORMEL_LEVELS_PROBE="$<TARGET_FILE:player_levels_probe>")
add_dependencies(player_fake_test player_levels_probe)

ormel_add_test(NAME player_library_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/player_library_test.cpp
    LIBS ormel_engine ormel_fake_mpv_control
    LABELS engine)

# The start timecode of QuickTime and MP4 files, which libmpv does not report.
ormel_add_test(NAME mov_timecode_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mov_timecode_test.cpp
    LIBS ormel_engine ormel_journal
    LABELS engine)

# The facts of a video read once playback has restarted, and the refusal of playlists.
ormel_add_test(NAME video_facts_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/video_facts_test.cpp
    LIBS ormel_engine ormel_fake_mpv_control
    LABELS engine)

# The files that users name: the home and the current folder.
ormel_add_test(NAME paths_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/paths_test.cpp
    LIBS ormel_engine
    LABELS engine)
