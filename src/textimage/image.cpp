// Image loading for the Windows build: BMP files through SDL's own loader.
#include <SDL_image.h>

SDL_Surface *IMG_Load(const char *file)
{
    return SDL_LoadBMP(file);
}
