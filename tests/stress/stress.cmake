# Writers killed at random while they commit to one journal; scripts/stress-journal
# runs the long pass of the same test.
add_executable(journal_stress_writer ${CMAKE_CURRENT_LIST_DIR}/stress_writer.cpp)
target_link_libraries(journal_stress_writer PRIVATE ormel_journal)

ormel_add_test(NAME journal_stress_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/journal_stress_test.cpp
    LIBS ormel_journal
    LABELS journal stress)
add_dependencies(journal_stress_test journal_stress_writer)
target_compile_definitions(journal_stress_test PRIVATE
    ORMEL_STRESS_WRITER="$<TARGET_FILE:journal_stress_writer>")
set_tests_properties(journal_stress_test PROPERTIES TIMEOUT 300)

# Failures injected into every system call of a commit by strace; the commit is
# journal_tool's "save".
ormel_add_test(NAME journal_injection_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/journal_injection_test.cpp
    LIBS ormel_journal
    LABELS journal stress)
add_dependencies(journal_injection_test journal_tool)
target_compile_definitions(journal_injection_test PRIVATE
    ORMEL_JOURNAL_TOOL="$<TARGET_FILE:journal_tool>")
set_tests_properties(journal_injection_test PROPERTIES TIMEOUT 300)
