# The Windows program's libraries: SDL 1.2 and FreeType cross-built static into a prefix by
# scripts/win/build-deps, which scripts/win/build runs before it configures; configuring
# only finds them. Our own text and image layer (src/textimage) stands in for SDL_ttf and
# SDL_image.
set(QUIVALDOR_WINDEPS_PREFIX ${CMAKE_BINARY_DIR}/deps CACHE PATH "Prefix of the cross-built libraries")
set(WINDEPS_INCLUDE ${QUIVALDOR_WINDEPS_PREFIX}/include)
set(WINDEPS_LIB ${QUIVALDOR_WINDEPS_PREFIX}/lib)
foreach(library libSDL.a libSDLmain.a libfreetype.a)
  if(NOT EXISTS ${WINDEPS_LIB}/${library})
    message(FATAL_ERROR "No ${WINDEPS_LIB}/${library}: the Windows build is configured by scripts/win/build, which builds its libraries first")
  endif()
endforeach()

add_library(quivaldor_sdl12 INTERFACE)
target_include_directories(quivaldor_sdl12 SYSTEM INTERFACE ${WINDEPS_INCLUDE}/SDL)
target_link_libraries(quivaldor_sdl12 INTERFACE ${WINDEPS_LIB}/libSDL.a user32 gdi32 winmm dxguid)

# SDL's own main wrapper: its WinMain sends standard output and standard error to files
# next to the .exe and calls SDL_main. libmingw32 has to come before libSDLmain so that the
# wrapper is pulled in.
add_library(quivaldor_sdlmain INTERFACE)
target_link_libraries(quivaldor_sdlmain INTERFACE mingw32 ${WINDEPS_LIB}/libSDLmain.a quivaldor_sdl12)
