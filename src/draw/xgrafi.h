// Video, font and image set-up, and the raster primitives every widget draws with.
#ifndef XGRAFI_H
#define XGRAFI_H

#include <SDL.h>
#include <SDL_ttf.h>

// Shared drawing state, defined beside the program's other globals in main.
extern SDL_Surface *screen;
extern TTF_Font *font;
extern SDL_Color textColor;
extern SDL_Surface *background;
extern SDL_Surface *dots;
extern int SCREEN_WIDTH;
extern int SCREEN_HEIGHT;
extern int SCREEN_BPP;
extern SDL_Color ColorDefault;

// 1 when SDL, the video mode and the TrueType engine are up; 0 otherwise.
int init(int width, int height);
// Loads the background image, the second image and the font, each skipped when null: 1 or 0.
int load_files(const char *first, const char *second, const char *fontfile);
// A new surface in the display format with pure cyan as colour key, or null.
SDL_Surface *load_image(const char *filename);
void clean_up();
void apply_surface(int x, int y, SDL_Surface *source, SDL_Surface *destination);
void apply_surfaceB(int x, int y, SDL_Surface *source, SDL_Surface *destination, SDL_Rect *clip);

void setcolor(unsigned char r, unsigned char g, unsigned char b);
void plot(int x, int y);
void putpixel(int x, int y, SDL_Color color);
void line(int x1, int y1, int x2, int y2);
void box(int x1, int y1, int x2, int y2);
void bar(int x1, int y1, int x2, int y2);

#endif
