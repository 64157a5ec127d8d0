# The Windows program's libraries: SDL 1.2 and FreeType cross-built static into a prefix
# (scripts/win/build-deps, run here; it reuses a finished prefix), and our own text and
# image layer in place of SDL_ttf and SDL_image. Everything comes together in the target
# quivaldor_windeps.
set(QUIVALDOR_WINDEPS_PREFIX ${CMAKE_BINARY_DIR}/deps CACHE PATH "Prefix of the cross-built libraries")

execute_process(
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/win/build-deps ${QUIVALDOR_WINDEPS_PREFIX}
  RESULT_VARIABLE windeps_result)
if(NOT windeps_result EQUAL 0)
  message(FATAL_ERROR "Building the Windows libraries failed")
endif()

set(WINDEPS_INCLUDE ${QUIVALDOR_WINDEPS_PREFIX}/include)
set(WINDEPS_LIB ${QUIVALDOR_WINDEPS_PREFIX}/lib)

add_library(quivaldor_sdl12 INTERFACE)
target_include_directories(quivaldor_sdl12 SYSTEM INTERFACE ${WINDEPS_INCLUDE}/SDL)
target_link_libraries(quivaldor_sdl12 INTERFACE ${WINDEPS_LIB}/libSDL.a user32 gdi32 winmm dxguid)

# SDL's own main wrapper: its WinMain sends standard output and standard error to files
# next to the .exe and calls SDL_main. libmingw32 has to come before libSDLmain so that the
# wrapper is pulled in.
add_library(quivaldor_sdlmain INTERFACE)
target_link_libraries(quivaldor_sdlmain INTERFACE mingw32 ${WINDEPS_LIB}/libSDLmain.a quivaldor_sdl12)

add_library(quivaldor_compat STATIC
  ${PROJECT_SOURCE_DIR}/src/compat/ttf.cpp
  ${PROJECT_SOURCE_DIR}/src/compat/image.cpp)
target_include_directories(quivaldor_compat SYSTEM PRIVATE ${WINDEPS_INCLUDE}/freetype2)
target_link_libraries(quivaldor_compat PUBLIC quivaldor_sdl12 PRIVATE ${WINDEPS_LIB}/libfreetype.a)

add_library(quivaldor_windeps INTERFACE)
target_link_libraries(quivaldor_windeps INTERFACE quivaldor_compat quivaldor_sdlmain)
