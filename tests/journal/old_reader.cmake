# Temporary: the old reader beside the new one, for compare_readers only.
add_executable(compare_readers
    ${CMAKE_CURRENT_LIST_DIR}/old_reader/compare_readers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/old_reader/old_journal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/old_reader/old_player_number.cpp)
target_include_directories(compare_readers PRIVATE ${RAPIDJSON_INCLUDE_DIR})
target_link_libraries(compare_readers PRIVATE ormel_journal Qt6::Core)
