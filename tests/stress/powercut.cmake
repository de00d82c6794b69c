# Power cuts at every step of a commit, on a file system in memory (FUSE) that loses
# what was not synced; the commits are journal_tool's.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUSE3 REQUIRED IMPORTED_TARGET fuse3)

add_executable(powercut_fs ${CMAKE_CURRENT_LIST_DIR}/powercut_fs.cpp)
target_link_libraries(powercut_fs PRIVATE PkgConfig::FUSE3)

ormel_add_test(NAME journal_powercut_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/journal_powercut_test.cpp
    LIBS ormel_journal
    LABELS journal stress)
add_dependencies(journal_powercut_test powercut_fs journal_tool)
target_compile_definitions(journal_powercut_test PRIVATE
    ORMEL_POWERCUT_FS="$<TARGET_FILE:powercut_fs>"
    ORMEL_JOURNAL_TOOL="$<TARGET_FILE:journal_tool>")
set_tests_properties(journal_powercut_test PROPERTIES TIMEOUT 300)
