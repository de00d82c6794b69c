# Notes, journal files and the locked commit.
ormel_add_test(NAME journal_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/journal_test.cpp
    LIBS ormel_journal
    LABELS journal)

# A second reviewer in another process, spawned by journal_process_test.
add_executable(journal_tool ${CMAKE_CURRENT_LIST_DIR}/journal_tool.cpp)
target_link_libraries(journal_tool PRIVATE ormel_journal)

ormel_add_test(NAME journal_process_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/journal_process_test.cpp
    LIBS ormel_journal
    LABELS journal)
add_dependencies(journal_process_test journal_tool)
target_compile_definitions(journal_process_test PRIVATE
    ORMEL_JOURNAL_TOOL="$<TARGET_FILE:journal_tool>")

# What lies at the journal's names: older journals, leftovers, special files, long names.
ormel_add_test(NAME journal_files_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/journal_files_test.cpp
    LIBS ormel_journal
    LABELS journal)
