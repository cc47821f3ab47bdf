# The X test-window client (test_windows.h), a library of its own without test framework, so the
# benchmarks link it as the tests do.
include_guard(GLOBAL)
pkg_check_modules(PELTO_TEST_WINDOWS_XCB REQUIRED IMPORTED_TARGET GLOBAL xcb)
add_library(pelto_x11_test_windows STATIC ${CMAKE_CURRENT_LIST_DIR}/test_windows.cpp)
target_include_directories(pelto_x11_test_windows PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(pelto_x11_test_windows PUBLIC pelto_platform PkgConfig::PELTO_TEST_WINDOWS_XCB)
