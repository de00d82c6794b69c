# The loudness measurement of a 30 s spot; see the top of the source for the command.
if(TARGET ormel_engine)
    add_executable(loudness_bench ${CMAKE_CURRENT_SOURCE_DIR}/loudness_bench.cpp)
    target_link_libraries(loudness_bench PRIVATE ormel_engine Qt6::Core)
endif()
