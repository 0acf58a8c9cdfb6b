# libcurl backend of the HTTP seam (platform/http.h).
find_package(CURL REQUIRED)
target_sources(pelko_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/curl_http.cpp)
target_link_libraries(pelko_platform PRIVATE CURL::libcurl)
