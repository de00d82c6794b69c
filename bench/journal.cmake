# Reading and committing journals, against a durable replacement and a SQLite insert on
# the same disk. SQLite is the benchmark's alone: the application never links it.
if(TARGET ormel_journal)
    find_package(SQLite3 REQUIRED)
    add_executable(journal_bench ${CMAKE_CURRENT_LIST_DIR}/journal_bench.cpp)
    target_link_libraries(journal_bench PRIVATE ormel_journal benchmark::benchmark SQLite::SQLite3)
endif()
