# Box2D 2.4 behind platform/physics.h.
find_package(box2d REQUIRED)
target_sources(pelko_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/box2d_physics.cpp)
target_link_libraries(pelko_platform PRIVATE box2d::box2d)
