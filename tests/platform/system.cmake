# The processors the process may use, under taskset.
add_executable(platform_processors_probe ${CMAKE_CURRENT_LIST_DIR}/processors_probe.cpp)
target_link_libraries(platform_processors_probe PRIVATE ormel_platform)
ormel_add_test(NAME platform_system_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/system_test.cpp
    LIBS ormel_platform
    LABELS platform)
target_compile_definitions(platform_system_test PRIVATE
    ORMEL_PROCESSORS_PROBE="$<TARGET_FILE:platform_processors_probe>")
add_dependencies(platform_system_test platform_processors_probe)
