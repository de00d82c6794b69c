# The delivery checks of a 30 s 1080p25 spot; see the top of the source for the command.
if(TARGET ormel_engine)
    add_executable(qc_bench ${CMAKE_CURRENT_SOURCE_DIR}/qc_bench.cpp)
    target_link_libraries(qc_bench PRIVATE ormel_engine Qt6::Core)
endif()
