// Pixel-exact tests of setcolor, plot, putpixel, line, box and bar on a 20 x 12 surface at
// every pixel depth. Each surface lives in a buffer with guard bytes before and after the
// pixel memory and padding at the end of every row, so a write anywhere outside the 20 x 12
// pixels shows up as a changed guard byte.
#include "xgrafi.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The cases below write the edges out as plain numbers (19 and 11 as the last column and row, 20
// and 12 as the first outside), so a change of size means rewriting their expected pixels.
const int W = 20;
const int H = 12;
const int GUARD = 64;        // bytes before and after the pixel memory
// The padding makes the pitch differ from the row's pixel bytes, for example 88 against 80 at four
// bytes per pixel. Code that steps from row to row by the width alone would land on wrong pixels.
const int ROW_PADDING = 8;   // bytes after each row, inside the pitch
// No byte of the mapped test colours equals this value at any of the four depths, so a stray write
// of one of them changes the guard it hits.
const Uint8 CANARY = 0xA5;

const SDL_Color BACKGROUND = {0x20, 0x60, 0xC8, 0};
const SDL_Color INK = {0x12, 0x34, 0x56, 0};  // three different bytes: byte order shows
const SDL_Color OTHER = {0xF0, 0x10, 0x10, 0};

// A W x H surface of the given bytes per pixel over a guarded buffer.
class GuardedSurface {
public:
    // At four bytes per pixel the buffer holds 64 + 88 * 12 + 64 = 1184 bytes, with pixel (0, 0)
    // at offset 64. The constructor cannot report a failure itself, so tests check surface() for
    // null before they use the object.
    explicit GuardedSurface(int bytes) : bytes_(bytes), pitch_(W * bytes + ROW_PADDING)
    {
        // The pixels start as canary bytes too, so clear() has to run before pixel values are
        // compared.
        memory_.assign(GUARD + pitch_ * H + GUARD, CANARY);
        Uint32 r = 0, g = 0, b = 0;
        // Two bytes per pixel use 5-6-5 masks, three and four use 8-8-8. At one byte the masks
        // stay 0, because the pixels are palette indices.
        if (bytes == 2) {
            r = 0xF800;
            g = 0x07E0;
            b = 0x001F;
        } else if (bytes >= 3) {
            r = 0xFF0000;
            g = 0x00FF00;
            b = 0x0000FF;
        }
        // SDL uses this memory in place and neither copies nor frees it. memory_ must therefore
        // keep its size and address while the surface exists.
        surface_ = SDL_CreateRGBSurfaceFrom(memory_.data() + GUARD, W, H, bytes * 8, pitch_, r, g,
                                            b, 0);
        if (surface_ != nullptr && bytes == 1)
            set_palette();
    }
    ~GuardedSurface() { SDL_FreeSurface(surface_); }
    // A copy would free the same surface a second time.
    GuardedSurface(const GuardedSurface &) = delete;
    GuardedSurface &operator=(const GuardedSurface &) = delete;

    SDL_Surface *surface() { return surface_; }
    // At one byte per pixel the result is a palette index, at the other depths the packed colour.
    Uint32 map(SDL_Color c) { return SDL_MapRGB(surface_->format, c.r, c.g, c.b); }

    // Paints every pixel in the background colour, leaving padding and guards alone.
    void clear()
    {
        // The bytes are written straight into the buffer, lowest first, so the background does not
        // depend on the primitives under test.
        Uint32 value = map(BACKGROUND);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                for (int i = 0; i < bytes_; i++)
                    pixel_address(x, y)[i] = (Uint8)(value >> (8 * i));
    }

    // There is no range check: x and y must lie on the surface for the result to be a pixel.
    Uint8 *pixel_address(int x, int y) { return memory_.data() + GUARD + y * pitch_ + x * bytes_; }

    // The reverse of the byte order in clear(): 0x56, 0x34, 0x12 at rising addresses read as
    // 0x123456.
    Uint32 read(int x, int y)
    {
        Uint32 value = 0;
        for (int i = 0; i < bytes_; i++)
            value |= (Uint32)pixel_address(x, y)[i] << (8 * i);
        return value;
    }

    // Offsets of the bytes outside the pixels that no longer hold the canary.
    std::vector<size_t> damaged_guards()
    {
        std::vector<size_t> damaged;
        for (size_t i = 0; i < memory_.size(); i++) {
            bool pixel = false;
            // The remainder is taken only past the front guard, since i - GUARD is unsigned and
            // would wrap below it. At four bytes per pixel, offset 143 gives 79, the last pixel
            // byte of row 0, and offset 144 gives 80, its first padding byte.
            if (i >= (size_t)GUARD && i < (size_t)(GUARD + pitch_ * H))
                pixel = (int)((i - GUARD) % pitch_) < W * bytes_;
            if (!pixel && memory_[i] != CANARY)
                damaged.push_back(i);
        }
        return damaged;
    }

private:
    // Grey fills the entries that no test colour uses, so the lookup in map() finds an exact match
    // for each test colour: BACKGROUND gives 1 and INK gives 2.
    void set_palette()
    {
        SDL_Color colours[256];
        for (int i = 0; i < 256; i++)
            colours[i] = SDL_Color{128, 128, 128, 0};
        colours[1] = BACKGROUND;
        colours[2] = INK;
        colours[3] = OTHER;
        colours[4] = SDL_Color{0, 0, 0, 0};
        SDL_SetColors(surface_, colours, 0, 256);
    }

    int bytes_;
    int pitch_;
    std::vector<Uint8> memory_;
    SDL_Surface *surface_ = nullptr;
};

using Point = std::pair<int, int>;
using Points = std::vector<Point>;

// Both ends are included, and x1 greater than x2 gives an empty list.
Points row(int y, int x1, int x2)
{
    Points p;
    for (int x = x1; x <= x2; x++)
        p.push_back({x, y});
    return p;
}

Points column(int x, int y1, int y2)
{
    Points p;
    for (int y = y1; y <= y2; y++)
        p.push_back({x, y});
    return p;
}

// The last row is included here, while bar leaves its own out. That is why the expected pixels of
// bar(2,2,6,5) are rect(2, 2, 6, 4).
Points rect(int x1, int y1, int x2, int y2)
{
    Points p;
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            p.push_back({x, y});
    return p;
}

Points join(std::initializer_list<Points> parts)
{
    Points all;
    for (const Points &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Each corner appears in a row and in a column. The duplicates do no harm, since the test puts the
// points in a set.
Points outline(int x1, int y1, int x2, int y2)
{
    return join({row(y1, x1, x2), row(y2, x1, x2), column(x1, y1, y2), column(x2, y1, y2)});
}

// The first pixels of a line whose major span is 32768 and minor span 32767: one step
// along the minor axis at every step from the second on.
Points shallow_start()
{
    // The exact height at step k is k * 32767 / 32768, just under k, and it is rounded down to k -
    // 1. Step 12 reaches row 11, the last one on the surface.
    Points p = {{0, 0}};
    for (int k = 1; k <= 12; k++)
        p.push_back({k, k - 1});
    return p;
}

Points steep_start()
{
    // The same slope with the axes swapped: the row is the step, so the list ends at k = 11, the
    // last row.
    Points p = {{0, 0}};
    for (int k = 1; k <= 11; k++)
        p.push_back({k - 1, k});
    return p;
}

// draw is only stored here. It runs inside the test, once screen points to the guarded surface and
// the colour is set.
struct Case {
    const char *name;
    std::function<void()> draw;
    Points expected;  // the pixels in INK; every other pixel keeps the background
};

// The expected pixels fix the rules of the primitives. A slanted line rounds its minor steps down,
// counted from its upper end, so both directions give the same pixels. bar accepts its corners in
// either order, pulls them to the surface and omits the bottom row. box includes all four sides; a
// side beyond the left or top edge is drawn on the border, while one beyond the right or bottom is
// not drawn.
std::vector<Case> cases()
{
    return {
        {"line(2,3,9,3)", [] { line(2, 3, 9, 3); }, row(3, 2, 9)},
        {"line(9,3,2,3)", [] { line(9, 3, 2, 3); }, row(3, 2, 9)},
        {"line(5,6,5,1)", [] { line(5, 6, 5, 1); }, column(5, 1, 6)},
        {"line(3,3,3,3)", [] { line(3, 3, 3, 3); }, {{3, 3}}},
        {"line(-3,2,30,2)", [] { line(-3, 2, 30, 2); }, row(2, 0, 19)},
        {"line(4,-3,4,40)", [] { line(4, -3, 4, 40); }, column(4, 0, 11)},
        {"line(-5,2,-1,2)", [] { line(-5, 2, -1, 2); }, {}},
        {"line(-1,2,-5,2)", [] { line(-1, 2, -5, 2); }, {}},
        {"line(0,0,7,3)", [] { line(0, 0, 7, 3); },
         {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 3}}},
        {"line(7,3,0,0)", [] { line(7, 3, 0, 0); },
         {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 3}}},
        {"line(0,3,7,0)", [] { line(0, 3, 7, 0); },
         {{7, 0}, {6, 0}, {5, 0}, {4, 1}, {3, 1}, {2, 2}, {1, 2}, {0, 3}}},
        {"line(0,0,3,7)", [] { line(0, 0, 3, 7); },
         {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}, {2, 5}, {2, 6}, {3, 7}}},
        {"line(0,7,3,0)", [] { line(0, 7, 3, 0); },
         {{3, 0}, {3, 1}, {3, 2}, {2, 3}, {2, 4}, {1, 5}, {1, 6}, {0, 7}}},
        {"line(0,0,4,2)", [] { line(0, 0, 4, 2); }, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {"line(1,1,5,5)", [] { line(1, 1, 5, 5); }, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        {"bar(2,2,6,5)", [] { bar(2, 2, 6, 5); }, rect(2, 2, 6, 4)},
        {"bar(6,5,2,2)", [] { bar(6, 5, 2, 2); }, rect(2, 2, 6, 4)},
        {"bar(-2,-2,40,40)", [] { bar(-2, -2, 40, 40); }, rect(0, 0, 19, 10)},
        {"bar(2,4,6,4)", [] { bar(2, 4, 6, 4); }, {}},
        {"bar(3,2,3,5)", [] { bar(3, 2, 3, 5); }, column(3, 2, 4)},
        {"bar(25,2,30,5) clips both x to the last column", [] { bar(25, 2, 30, 5); },
         column(19, 2, 4)},
        {"bar(-5,-5,-1,-1)", [] { bar(-5, -5, -1, -1); }, {}},
        {"box(2,2,6,5)", [] { box(2, 2, 6, 5); }, outline(2, 2, 6, 5)},
        {"box(-2,-2,6,5)", [] { box(-2, -2, 6, 5); }, outline(0, 0, 6, 5)},
        {"box(6,5,2,2)", [] { box(6, 5, 2, 2); }, outline(2, 2, 6, 5)},
        {"box(-2,-2,19,11)", [] { box(-2, -2, 19, 11); }, outline(0, 0, 19, 11)},
        {"plot(7,8)", [] { plot(7, 8); }, {{7, 8}}},
        {"plot(19,11)", [] { plot(19, 11); }, {{19, 11}}},
        {"putpixel uses its own colour",
         [] {
             // The current colour is made different from INK on purpose: a putpixel that used it
             // would leave OTHER in the pixel and fail the case.
             setcolor(OTHER.r, OTHER.g, OTHER.b);
             putpixel(0, 11, INK);
         },
         {{0, 11}}},

        // Beyond the limits: the pixels outside are skipped, the ones inside drawn exactly.
        {"plot outside every edge",
         [] {
             // The points one step outside matter most. Unclipped, (20, 0) would fall in the
             // padding of row 0 and (0, 12) in the guard behind the last row.
             plot(-1, 0);
             plot(20, 0);
             plot(0, -1);
             plot(0, 12);
             plot(19, 12);
             plot(20, 11);
             plot(-7, -9);
             plot(500, 500);
         },
         {}},
        {"vertical line left of the surface", [] { line(-1, 2, -1, 8); }, {}},
        {"vertical line right of the surface", [] { line(20, 2, 20, 8); }, {}},
        {"vertical line far right, spanning beyond", [] { line(45, -3, 45, 40); }, {}},
        {"horizontal line above the surface", [] { line(3, -1, 9, -1); }, {}},
        {"horizontal line below the surface", [] { line(3, 12, 9, 12); }, {}},
        {"horizontal line far below, spanning beyond", [] { line(-3, 30, 40, 30); }, {}},
        {"slanted line leaving on the left", [] { line(-4, 0, 3, 7); },
         {{0, 4}, {1, 5}, {2, 6}, {3, 7}}},
        {"slanted line leaving on the right", [] { line(15, 5, 25, 10); },
         {{15, 5}, {16, 5}, {17, 6}, {18, 6}, {19, 7}}},
        {"slanted line leaving at the bottom", [] { line(2, 8, 6, 16); },
         {{2, 8}, {2, 9}, {3, 10}, {3, 11}}},
        {"slanted line entering from the top", [] { line(10, -3, 13, 3); },
         {{11, 0}, {12, 1}, {12, 2}, {13, 3}}},
        {"slanted line wholly outside", [] { line(25, 0, 40, 11); }, {}},
        {"box beyond the right and bottom edges", [] { box(2, 2, 25, 15); },
         join({row(2, 2, 19), column(2, 2, 11)})},
        {"box on the last column and row plus one", [] { box(5, 5, 20, 12); },
         join({row(5, 5, 19), column(5, 5, 11)})},
        {"box wholly beyond the right edge", [] { box(22, 3, 30, 8); }, {}},

        // Spans of 32768 pixels keep their exact steps where they cross the surface.
        {"line(0,0,32768,32767)", [] { line(0, 0, 32768, 32767); }, shallow_start()},
        {"line(32768,32767,0,0)", [] { line(32768, 32767, 0, 0); }, shallow_start()},
        {"line(0,0,32767,32768)", [] { line(0, 0, 32767, 32768); }, steep_start()},
    };
}

std::string describe(const Points &points)
{
    std::string text;
    for (const Point &p : points)
        text += "(" + std::to_string(p.first) + "," + std::to_string(p.second) + ") ";
    return text;
}

// The parameter is the number of bytes per pixel.
class Primitives : public ::testing::TestWithParam<int> {};

TEST_P(Primitives, DrawExactlyTheirPixelsAndNothingOutsideTheSurface)
{
    GuardedSurface target(GetParam());
    ASSERT_NE(target.surface(), nullptr) << SDL_GetError();
    // The primitives draw to the global screen, so it is pointed at the guarded surface for the
    // test.
    SDL_Surface *saved = screen;
    screen = target.surface();
    Uint32 ink = target.map(INK);
    Uint32 background = target.map(BACKGROUND);
    // If both colours mapped to one value, drawn and untouched pixels could not be told apart and
    // the comparison below would prove nothing.
    ASSERT_NE(ink, background);
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        // This resets the pixels but not the guards. Damage done by one case is therefore reported
        // again for the cases after it at this depth, and the first one named is the cause.
        target.clear();
        // Set again for each case, because a case may change the colour itself, as the putpixel
        // one does.
        setcolor(INK.r, INK.g, INK.b);
        c.draw();
        std::set<Point> expected(c.expected.begin(), c.expected.end());
        Points missing, extra;
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                Uint32 got = target.read(x, y);
                bool inked = expected.count({x, y}) != 0;
                // An expected pixel in a wrong colour counts as not drawn, and an unexpected one
                // in any colour but the background as extra, so every pixel of the surface is
                // judged.
                if (inked && got != ink)
                    missing.push_back({x, y});
                if (!inked && got != background)
                    extra.push_back({x, y});
            }
        }
        EXPECT_TRUE(missing.empty()) << "not drawn: " << describe(missing);
        EXPECT_TRUE(extra.empty()) << "drawn but should not be: " << describe(extra);
        EXPECT_TRUE(target.damaged_guards().empty())
            << target.damaged_guards().size() << " bytes written outside the pixels";
    }
    // target frees its surface when the test ends, so screen must not go on pointing to it.
    screen = saved;
}

// Calls far beyond any sensible range: whatever lands inside, nothing may land outside.
TEST_P(Primitives, WildCoordinatesNeverWriteOutsideThePixels)
{
    GuardedSurface target(GetParam());
    ASSERT_NE(target.surface(), nullptr) << SDL_GetError();
    SDL_Surface *saved = screen;
    screen = target.surface();
    target.clear();
    setcolor(INK.r, INK.g, INK.b);
    // Lines between these ends span up to 2,000,000 pixels on both axes, and the product of two
    // such spans does not fit in 32 bits.
    const int BIG = 1000000;
    line(-BIG, 5, BIG, 5);
    line(5, -BIG, 5, BIG);
    // The end is one short of the diagonal, so the line has unequal spans of 2,000,000 and
    // 1,999,999.
    line(-BIG, -BIG, BIG, BIG - 1);
    line(BIG, -3, -BIG, 14);
    line(-30000, 40000, 30000, -40000);
    box(-BIG, -BIG, BIG, BIG);
    box(BIG, BIG, -BIG, -BIG);
    bar(-BIG, -BIG, BIG, BIG);
    plot(-BIG, BIG);
    putpixel(BIG, -BIG, INK);
    // Only the bytes outside the pixels are checked here; what the calls draw inside is left open.
    EXPECT_TRUE(target.damaged_guards().empty())
        << target.damaged_guards().size() << " bytes written outside the pixels";
    screen = saved;
}

// GoogleTest accepts only letters, digits and underscores in these names, hence a form such as
// "2BytesPerPixel".
std::string depth_name(const ::testing::TestParamInfo<int> &info)
{
    return std::to_string(info.param) + "BytesPerPixel";
}

INSTANTIATE_TEST_SUITE_P(AllDepths, Primitives, ::testing::Values(1, 2, 3, 4), depth_name);

// putpixel stores the low-order bytes of the mapped value, lowest first.
TEST(Putpixel, WritesTheMappedValueLeastSignificantByteFirst)
{
    SDL_Surface *saved = screen;
    // One byte per pixel is left out, as a single byte has no order. The 5-6-5 value comes from
    // 0x12 >> 3 = 2, 0x34 >> 2 = 13 and 0x56 >> 3 = 10, packed as 0x1000 + 0x1A0 + 0xA = 0x11AA.
    struct Expect {
        int bytes;
        std::vector<Uint8> raw;
    };
    // INK is 0x12, 0x34, 0x56: 0x11AA in 5-6-5 and 0x123456 in 8-8-8.
    for (const Expect &e : {Expect{2, {0xAA, 0x11}}, Expect{3, {0x56, 0x34, 0x12}},
                            Expect{4, {0x56, 0x34, 0x12, 0x00}}}) {
        SCOPED_TRACE(e.bytes);
        GuardedSurface target(e.bytes);
        ASSERT_NE(target.surface(), nullptr);
        // Each pass has its own surface, freed at the end of the pass, so screen is set again
        // before anything is drawn.
        screen = target.surface();
        target.clear();
        // This is the last pixel, so a byte too many would fall in the padding and show up as
        // damage.
        putpixel(19, 11, INK);
        // The raw bytes are compared instead of the result of read(), which already assumes the
        // order being tested.
        std::vector<Uint8> got(target.pixel_address(19, 11), target.pixel_address(19, 11) + e.bytes);
        EXPECT_EQ(got, e.raw);
        EXPECT_TRUE(target.damaged_guards().empty());
    }
    screen = saved;
}

// What plot drew before any test had called setcolor, recorded before the first test runs.
Uint32 first_plot_value = 0xFFFFFFFF;
// It starts out different from first_plot_value, so the test fails if the recording never took
// place.
Uint32 black_value = 0;

// GoogleTest runs an environment's SetUp before the first test, while the drawing colour still has
// its initial value. A plain test could not rely on that, since others call setcolor and may run
// earlier.
class FirstPlot : public ::testing::Environment {
public:
    void SetUp() override
    {
        GuardedSurface target(4);
        SDL_Surface *saved = screen;
        screen = target.surface();
        target.clear();
        plot(3, 3);
        // Both values are copied out here because the surface is gone once SetUp returns.
        first_plot_value = target.read(3, 3);
        black_value = target.map(SDL_Color{0, 0, 0, 0});
        screen = saved;
    }
};

::testing::Environment *const first_plot_environment =
    ::testing::AddGlobalTestEnvironment(new FirstPlot);

// It only compares recorded values, so the order in which the tests run does not matter.
TEST(Plot, DrawsBlackBeforeAnySetcolor)
{
    EXPECT_EQ(first_plot_value, black_value);
}

}  // namespace
