# The recording engine backend, for tests that run without a window.
add_library(hge_recording STATIC ${CMAKE_CURRENT_LIST_DIR}/hge_recording.cpp)
target_link_libraries(hge_recording PUBLIC hge_api)
