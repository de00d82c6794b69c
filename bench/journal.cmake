# Reading and committing a large journal, against the cost of a durable replacement.
if(TARGET ormel_journal)
    add_executable(journal_bench ${CMAKE_CURRENT_LIST_DIR}/journal_bench.cpp)
    target_link_libraries(journal_bench PRIVATE ormel_journal benchmark::benchmark)
endif()
