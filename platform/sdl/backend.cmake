# SDL2 backends: window, renderer, UI text, input, sound. Only these sources see SDL.
find_package(SDL2 CONFIG REQUIRED)
find_package(SDL2_image CONFIG REQUIRED)
find_package(SDL2_ttf CONFIG REQUIRED)
find_package(SDL2_mixer CONFIG REQUIRED)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)

file(GLOB PELKO_SDL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(pelko_platform PRIVATE ${PELKO_SDL_SOURCES})
target_link_libraries(pelko_platform PRIVATE SDL2::SDL2 SDL2_image::SDL2_image SDL2_ttf::SDL2_ttf
                                             SDL2_mixer::SDL2_mixer PkgConfig::FONTCONFIG)
# Development builds find the art in the source tree when nothing beside the executable has it.
target_compile_definitions(pelko_platform PRIVATE
  PELKO_SOURCE_ART_DIR="${CMAKE_SOURCE_DIR}/content/art")
target_compile_definitions(pelko_platform PUBLIC PELKO_WITH_SDL=1)
