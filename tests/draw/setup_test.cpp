// Tests of init, load_files, load_image, apply_surface and apply_surfaceB on the dummy video
// driver, with the build's font in the working directory.
#include "xgrafi.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <string>

namespace {

// Collects what the code under test writes to standard output.
class StdoutCapture {
public:
    // Works on the file descriptor, so it catches printf and direct writes alike. Text already
    // buffered is flushed first, or it would end up in the capture; the duplicate in saved_ is the
    // way back to the real output.
    StdoutCapture()
    {
        fflush(stdout);
        file_ = tmpfile();
        saved_ = dup(STDOUT_FILENO);
        dup2(fileno(file_), STDOUT_FILENO);
    }
    ~StdoutCapture() { finish(); }
    // A copy would restore and close the same descriptor and file a second time.
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Ends the capture and returns the text. A null file_ marks a finished capture, so a second
    // call, such as the destructor's after an explicit one, just returns the same text.
    std::string finish()
    {
        if (file_ == nullptr)
            return text_;
        // The flush must come before the descriptor is switched back, or the last buffered text
        // would go to the real output and be missing from the capture.
        fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        // Descriptor 1 shared its file position with file_, so the position stands at the end of
        // the written text and reading must start over.
        rewind(file_);
        char chunk[256];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, file_)) > 0)
            text_.append(chunk, n);
        fclose(file_);
        file_ = nullptr;
        return text_;
    }

private:
    FILE *file_ = nullptr;
    int saved_ = -1;
    std::string text_;
};

// Filled in once by Video and checked by the Init test; -1 means that init has not run.
int init_result = -1;
std::string init_output;

// GoogleTest runs this before the first test, so init is called once for the process and the tests
// share its screen. The output is captured here because it is printed long before the Init test
// can look at it.
class Video : public ::testing::Environment {
public:
    void SetUp() override
    {
        StdoutCapture out;
        init_result = init(388, 138);
        init_output = out.finish();
    }
};

::testing::Environment *const video_environment = ::testing::AddGlobalTestEnvironment(new Video);

const char *FONT_FILE = QUIVALDOR_FONT;

// With these masks a pixel value reads as plain 0xRRGGBB, and the zero alpha mask makes blits copy
// colours unblended. The caller frees the surface.
SDL_Surface *new_surface(int w, int h)
{
    return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
}

// Rows are pitch bytes apart, which can be more than 4 * w, so the offset is counted in bytes.
// This holds for 32-bit surfaces alone, and the caller keeps x and y in range.
Uint32 get_pixel(SDL_Surface *s, int x, int y)
{
    return *(Uint32 *)((Uint8 *)s->pixels + y * s->pitch + x * 4);
}

void set_pixel(SDL_Surface *s, int x, int y, Uint32 value)
{
    *(Uint32 *)((Uint8 *)s->pixels + y * s->pitch + x * 4) = value;
}

// A distinct colour for every pixel of a source image.
Uint32 source_colour(int i, int j)
{
    // For the 4 x 3 source, red runs from 10 to 130 and green from 20 to 140, so nothing overflows
    // into the next channel. Pixel (2, 1) has red 90 and green 80, giving 0x5A5099.
    return (Uint32)((10 + 40 * i) << 16 | (20 + 60 * j) << 8 | 0x99);
}

// Its blue is 0x80 where the source pixels have 0x99, so a copied pixel can't be mistaken for
// untouched background.
const Uint32 DEST_FILL = 0x406080;

// Writes a 3 x 1 image to a temporary BMP: a red, a cyan and a blue pixel.
std::string write_test_bmp()
{
    // One file a process: ctest runs the tests of this file side by side, and a reader
    // could otherwise meet the file while another test writes it again.
    std::string path = ::testing::TempDir() + "draw_setup_test_image." +
                       std::to_string(getpid()) + ".bmp";
    SDL_Surface *image = new_surface(3, 1);
    set_pixel(image, 0, 0, 0xFF0000);
    set_pixel(image, 1, 0, 0x00FFFF);
    set_pixel(image, 2, 0, 0x0000FF);
    SDL_SaveBMP(image, path.c_str());
    SDL_FreeSurface(image);
    return path;
}

// Sentinel values for the globals that load_files may write.
SDL_Surface sentinel_background;
// Only the addresses of these sentinels matter: they are compared, never drawn or freed.
SDL_Surface sentinel_dots;
int sentinel_font_storage;
// TTF_Font is an opaque type, so no object of it can be defined here. The address of an int serves
// as a non-null pointer that must never be dereferenced.
TTF_Font *const SENTINEL_FONT = reinterpret_cast<TTF_Font *>(&sentinel_font_storage);

// Puts the three globals back after each test, so no sentinel or freed pointer reaches the next
// one. It restores the pointers and frees nothing.
class LoadFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_font_ = font;
        saved_background_ = background;
        saved_dots_ = dots;
    }
    void TearDown() override
    {
        font = saved_font_;
        background = saved_background_;
        dots = saved_dots_;
    }

private:
    TTF_Font *saved_font_ = nullptr;
    SDL_Surface *saved_background_ = nullptr;
    SDL_Surface *saved_dots_ = nullptr;
};

TEST(Init, OpensThe388By138WindowAt32BitsAndPrintsItsDepth)
{
    ASSERT_EQ(init_result, 1);
    // The depth comes from the screen: 32 bits, 32 / 8 = 4 bytes a pixel.
    EXPECT_EQ(init_output, "Profundidad bit=32  byte=4\n");
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->w, 388);
    EXPECT_EQ(screen->h, 138);
    EXPECT_EQ(screen->format->BytesPerPixel, 4);
    EXPECT_EQ(SCREEN_WIDTH, 388);
    EXPECT_EQ(SCREEN_HEIGHT, 138);
}

TEST_F(LoadFiles, WithNoNamesReturnsOneAndChangesNoGlobal)
{
    // Sentinels rather than nulls, so that storing a null for a missing name would be noticed as
    // well.
    font = SENTINEL_FONT;
    background = &sentinel_background;
    dots = &sentinel_dots;
    StdoutCapture out;
    EXPECT_EQ(load_files(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(out.finish(), "");
    EXPECT_EQ(font, SENTINEL_FONT);
    EXPECT_EQ(background, &sentinel_background);
    EXPECT_EQ(dots, &sentinel_dots);
}

TEST_F(LoadFiles, OpensTheFontAtTwentyPoints)
{
    font = nullptr;
    StdoutCapture out;
    EXPECT_EQ(load_files(nullptr, nullptr, FONT_FILE), 1);
    EXPECT_EQ(out.finish(), "");
    ASSERT_NE(font, nullptr);
    // The size is checked by comparison: a font opened directly at 20 points must have the same
    // height and set the same word equally wide.
    TTF_Font *reference = TTF_OpenFont(FONT_FILE, 20);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(TTF_FontHeight(font), TTF_FontHeight(reference));
    int w = 0, h = 0, rw = 0, rh = 0;
    TTF_SizeText(font, "Quivaldor", &w, &h);
    TTF_SizeText(reference, "Quivaldor", &rw, &rh);
    EXPECT_EQ(w, rw);
    TTF_CloseFont(reference);
}

TEST_F(LoadFiles, MissingFontPrintsItsLineReturnsZeroAndLeavesNoFont)
{
    font = TTF_OpenFont(FONT_FILE, 20);
    ASSERT_NE(font, nullptr);
    // load_files replaces the global with null when the font fails to open, so this copy is the
    // one way left to close the font. Starting from an open font also proves that the null was
    // written by the call.
    TTF_Font *opened = font;
    StdoutCapture out;
    EXPECT_EQ(load_files(nullptr, nullptr, "no-such-font.ttf"), 0);
    EXPECT_EQ(out.finish(), "Error cargando Font\n");
    EXPECT_EQ(font, nullptr);
    TTF_CloseFont(opened);
}

TEST_F(LoadFiles, MissingFirstImageStopsBeforeTheSecondImageAndTheFont)
{
    font = nullptr;
    dots = &sentinel_dots;
    StdoutCapture out;
    EXPECT_EQ(load_files("no-such-first.bmp", "no-such-second.bmp", FONT_FILE), 0);
    EXPECT_EQ(out.finish(), "Error al cargar no-such-first.bmp\n");
    // The failed load is stored as null, while dots keeps its sentinel because the second image
    // was never tried.
    EXPECT_EQ(background, nullptr);
    EXPECT_EQ(dots, &sentinel_dots);
    EXPECT_EQ(font, nullptr);
}

TEST_F(LoadFiles, MissingSecondImageKeepsTheFirstAndStopsBeforeTheFont)
{
    std::string first = write_test_bmp();
    font = nullptr;
    background = nullptr;
    StdoutCapture out;
    EXPECT_EQ(load_files(first.c_str(), "no-such-second.bmp", FONT_FILE), 0);
    EXPECT_EQ(out.finish(), "Error al cargar no-such-second.bmp\n");
    EXPECT_NE(background, nullptr);
    // Unlike in the test above, the second image was tried here, so its null result is stored.
    EXPECT_EQ(dots, nullptr);
    EXPECT_EQ(font, nullptr);
    // Must happen before TearDown, which overwrites the pointer with the saved one.
    SDL_FreeSurface(background);
}

TEST(LoadImage, GivesTheDisplayFormatWithCyanAsColourKey)
{
    std::string path = write_test_bmp();
    SDL_Surface *image = load_image(path.c_str());
    ASSERT_NE(image, nullptr);
    // The screen's format is the yardstick, so this test needs the window that Video opened.
    EXPECT_EQ(image->format->BitsPerPixel, screen->format->BitsPerPixel);
    EXPECT_EQ(image->format->Rmask, screen->format->Rmask);
    EXPECT_EQ(image->format->Gmask, screen->format->Gmask);
    EXPECT_EQ(image->format->Bmask, screen->format->Bmask);
    EXPECT_TRUE(image->flags & SDL_SRCCOLORKEY);
    // The key is a pixel value in the image's own format, so cyan has to be mapped through that
    // format before comparing.
    EXPECT_EQ(image->format->colorkey, SDL_MapRGB(image->format, 0, 255, 255));

    // The flag and key show what was asked for; this blit shows the effect, with the middle pixel
    // keeping the fill 0x406080.
    SDL_Surface *dest = new_surface(3, 1);
    SDL_FillRect(dest, nullptr, DEST_FILL);
    apply_surface(0, 0, image, dest);
    EXPECT_EQ(get_pixel(dest, 0, 0), 0xFF0000u);
    EXPECT_EQ(get_pixel(dest, 1, 0), DEST_FILL) << "the cyan pixel must be left out";
    EXPECT_EQ(get_pixel(dest, 2, 0), 0x0000FFu);
    SDL_FreeSurface(dest);
    SDL_FreeSurface(image);
}

TEST(LoadImage, MissingFileGivesNullAndNamesTheFile)
{
    StdoutCapture out;
    EXPECT_EQ(load_image("no-such-image.png"), nullptr);
    EXPECT_EQ(out.finish(), "Error al cargar no-such-image.png\n");
}

TEST(ApplySurface, NullSourceDrawsNothingAndReportsNothing)
{
    SDL_Surface *dest = new_surface(10, 8);
    SDL_FillRect(dest, nullptr, DEST_FILL);
    StdoutCapture out;
    apply_surface(0, 0, nullptr, dest);
    apply_surface(3, 2, nullptr, dest);
    EXPECT_EQ(out.finish(), "");
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 10; x++)
            ASSERT_EQ(get_pixel(dest, x, y), DEST_FILL) << x << "," << y;
    SDL_FreeSurface(dest);
}

// Blits the 4 x 3 source (or its clip part) at (x, y) onto a fresh 10 x 8 destination and
// checks every destination pixel: source pixels where they fall inside, the fill elsewhere.
void expect_blit(int x, int y, const SDL_Rect *clip)
{
    // Adds the position to each failure message below, since one test calls this function for many
    // positions.
    SCOPED_TRACE("at " + std::to_string(x) + "," + std::to_string(y) + (clip ? " clipped" : ""));
    SDL_Surface *source = new_surface(4, 3);
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 4; i++)
            set_pixel(source, i, j, source_colour(i, j));
    SDL_Surface *dest = new_surface(10, 8);
    SDL_FillRect(dest, nullptr, DEST_FILL);
    // Without a clip the part is the whole source, so the check below follows one rule for both
    // functions.
    SDL_Rect part = clip ? *clip : SDL_Rect{0, 0, 4, 3};
    if (clip) {
        // apply_surfaceB takes a non-const pointer, so it gets a copy and the caller's clip stays
        // fit for the next position.
        SDL_Rect copy = *clip;
        apply_surfaceB(x, y, source, dest, &copy);
    } else {
        apply_surface(x, y, source, dest);
    }
    for (int dy = 0; dy < 8; dy++) {
        for (int dx = 0; dx < 10; dx++) {
            // Maps a destination pixel back to the source pixel that would land on it. With clip
            // {1, 1, 2, 2} at (9, 7), destination (9, 7) gives i = 1 and j = 1, colour 0x325099,
            // while (8, 7) gives i = 0, outside the part, and must keep the fill.
            int i = dx - x + part.x;
            int j = dy - y + part.y;
            bool from_source = i >= part.x && i < part.x + part.w && j >= part.y && j < part.y + part.h;
            Uint32 expected = from_source ? source_colour(i, j) : DEST_FILL;
            EXPECT_EQ(get_pixel(dest, dx, dy), expected) << "destination " << dx << "," << dy;
        }
    }
    SDL_FreeSurface(dest);
    SDL_FreeSurface(source);
}

TEST(ApplySurface, CopiesOnlyThePartThatFallsInside)
{
    // (3, 2) and (0, 0) fit whole, and (6, 5) just touches the far edges, as 6 + 4 = 10 and 5 + 3
    // = 8. The last four miss the destination by exactly nothing to spare, so every pixel must
    // keep the fill; the others are cut at one or two edges.
    const int positions[][2] = {{3, 2}, {0, 0}, {-2, -1}, {-1, 4}, {8, 6}, {7, -2},
                                {6, 5},  {-4, 0}, {10, 2}, {2, 8},   {2, -3}};
    for (const auto &p : positions)
        expect_blit(p[0], p[1], nullptr);
}

TEST(ApplySurfaceB, CopiesOnlyTheClipPartWithItsCornerAtXY)
{
    const SDL_Rect clip = {1, 1, 2, 2};
    // The last two are cut down to one pixel: at (-1, -1) source pixel (2, 2) lands on (0, 0), and
    // at (9, 7) source pixel (1, 1) lands in the far corner.
    const int positions[][2] = {{5, 5}, {0, 0}, {-1, -1}, {9, 7}};
    for (const auto &p : positions)
        expect_blit(p[0], p[1], &clip);
}

}  // namespace
