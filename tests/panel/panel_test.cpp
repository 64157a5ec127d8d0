// The real control panel on the dummy video driver: the full repaint pixel by pixel, and the
// click handling with the command bytes read from the far side of a pseudo-terminal that
// stands in for the radio's serial line.
#include "flip_counter.h"
#include "panel.h"
#include "port.h"
#include "radio.h"
#include "screen_picture.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const Rgb YELLOW = {253, 251, 7};

struct PanelButton {
    const char *label;
    Boton **widget;
    // Both corners belong to the button and lie on its outline. A press counts only strictly
    // inside them: for EXIT, x 285 to 372 and y 105 to 127.
    int left, top, right, bottom;
};

// The seven buttons where the panel puts them.
const PanelButton BUTTONS[] = {
    {"EXIT", &Bexit, 284, 104, 373, 128},       {"vol>", &Bvolmas, 284, 72, 373, 96},
    {"<vol", &Bvolmenos, 192, 72, 281, 96},     {">", &Bsintoniamas, 100, 104, 189, 128},
    {"<", &Bsintoniamenos, 8, 104, 97, 128},    {"<<", &Bbuscarmenos, 8, 72, 97, 96},
    {">>", &Bbuscarmas, 100, 72, 189, 96},
};

// An unknown label fails the test but still returns the first button, so the caller's reference
// stays valid and the test can run on.
const PanelButton &button(const char *label)
{
    for (const PanelButton &b : BUTTONS)
        if (std::string(b.label) == label)
            return b;
    ADD_FAILURE() << "no button " << label;
    return BUTTONS[0];
}

int master_fd = -1;
// MODEMDEVICE points into this string, so it must not change or go away while the port may be
// opened by that name.
std::string slave_name;

// The window, the font, the panel's widgets and a serial line that ends in a pty master.
class PanelEnvironment : public WindowEnvironment {
public:
    void SetUp() override
    {
        // The base class goes first, since the widgets need its window and font. The pty must be
        // granted and unlocked before IniRs232 can open the slave by name.
        WindowEnvironment::SetUp();
        master_fd = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_fd, 0);
        ASSERT_EQ(grantpt(master_fd), 0);
        ASSERT_EQ(unlockpt(master_fd), 0);
        slave_name = ptsname(master_fd);
        // The master is made non-blocking so that a read with nothing to take returns at once
        // instead of hanging the test.
        fcntl(master_fd, F_SETFL, fcntl(master_fd, F_GETFL) | O_NONBLOCK);
        MODEMDEVICE = slave_name.c_str();
        ASSERT_EQ(IniRs232(), 0);
        CreatePanel();
    }
};

::testing::Environment *const panel_environment =
    ::testing::AddGlobalTestEnvironment(new PanelEnvironment);

// What has reached the master side: waits up to wait_ms for the first byte, then takes
// whatever follows within a short while.
std::string serial_output(int wait_ms)
{
    // The long wait applies to the first byte only. After each chunk the timeout drops to 30 ms,
    // so a command that arrives in pieces is still joined and the call ends soon after the last
    // one. With wait_ms 0 it takes what is there already and otherwise returns an empty string.
    std::string got;
    pollfd p = {master_fd, POLLIN, 0};
    int timeout = wait_ms;
    while (poll(&p, 1, timeout) > 0) {
        char chunk[256];
        ssize_t n = read(master_fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        got.append(chunk, (size_t)n);
        timeout = 30;
    }
    return got;
}

// The first repaint on the freshly painted window, as the panel should look.
Picture first_repaint()
{
    Picture p;
    p.fill(PANEL_GREEN);
    for (const PanelButton &b : BUTTONS)
        p.raised(b.left, b.top, b.right, b.bottom, b.label);
    // These three texts are the ones SetUp puts into the fields; the two must change together.
    p.field(8, 6, 93, 30, "Frecu");
    p.field(8, 40, 93, 64, "Canal");
    p.field(192, 40, 367, 64, "no Device");
    p.text("MHz", TEXT, 100, 8);
    p.text("Canal", TEXT, 100, 40);
    p.text("Quivaldor_SDLv", YELLOW, 192, 5);
    return p;
}

// The pressed look is drawn over the raised button of the full picture, so a comparison also
// proves that the rest of the window did not change.
Picture with_pressed(const PanelButton &b)
{
    Picture p = first_repaint();
    p.pressed(b.left, b.top, b.right, b.bottom, b.label);
    return p;
}

class Panel : public ::testing::Test {
protected:
    void SetUp() override
    {
        canal = 0;
        frecuencia = 1035;
        Efrecuencia->Value("Frecu");
        Ecanal->Value("Canal");
        Edevice->Value("no Device");
        // Drops bytes left over from an earlier test, which would otherwise be taken for the
        // output of this one's first click.
        serial_output(0);
        // A title that the panel does not use, so that the title check can pass only if the
        // repaint sets it.
        SDL_WM_SetCaption("before", nullptr);
        // The entry point paints the whole window once before the first repaint.
        SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 66, 115, 74));
        Repaint();
    }
};

TEST_F(Panel, FirstRepaintShowsEveryWidgetOnTheBackground)
{
    EXPECT_TRUE(first_repaint().matches_screen());
    int flips = flip_count;
    // Repainting over an already painted panel must give the same picture, with exactly one flip.
    Repaint();
    EXPECT_EQ(flip_count, flips + 1);
    EXPECT_TRUE(first_repaint().matches_screen());
    struct Probe {
        int x, y;
        Rgb colour;
    };
    // Colours written out by hand check the screen without the drawing code of Picture. The first
    // four walk diagonally into EXIT from its corner: black outline, then greys 100, 150 and 230.
    // Points such as 98,84 lie in the gap between "<<", which ends at x 97, and ">>", which starts
    // at x 100.
    const Probe probes[] = {
        {284, 104, BLACK},              {285, 105, {100, 100, 100}}, {286, 106, {150, 150, 150}},
        {287, 107, {230, 230, 230}},    {372, 127, {100, 100, 100}}, {371, 126, {150, 150, 150}},
        {373, 128, BLACK},              {288, 127, {100, 100, 100}}, {290, 126, {150, 150, 150}},
        {9, 73, {100, 100, 100}},       {11, 93, {230, 230, 230}},   {8, 6, BLACK},
        {93, 30, BLACK},                {9, 29, {200, 200, 255}},    {92, 7, {200, 200, 255}},
        {367, 64, BLACK},               {366, 63, {200, 200, 255}},  {98, 84, PANEL_GREEN},
        {99, 116, PANEL_GREEN},         {190, 84, PANEL_GREEN},      {283, 84, PANEL_GREEN},
        {236, 116, PANEL_GREEN},        {328, 100, PANEL_GREEN},     {0, 0, PANEL_GREEN},
        {387, 137, PANEL_GREEN},        {374, 116, PANEL_GREEN},     {50, 35, PANEL_GREEN},
        {50, 68, PANEL_GREEN},          {380, 50, PANEL_GREEN},
    };
    for (const Probe &probe : probes)
        EXPECT_EQ(screen_pixel(probe.x, probe.y), probe.colour) << probe.x << "," << probe.y;
    // The strip covers the rows from the top of the program name at y 5 down to y 39, just above
    // the device field. Counting pixels shows that the text is there without depending on the
    // shape of its letters.
    int yellow = 0;
    for (int y = 5; y < 40; y++)
        for (int x = 192; x < 388; x++)
            yellow += screen_pixel(x, y) == YELLOW;
    EXPECT_GT(yellow, 50) << "the program name is drawn in yellow";
    EXPECT_EQ(current_colour(), YELLOW);
    char *title = nullptr, *icon = nullptr;
    SDL_WM_GetCaption(&title, &icon);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title, "Quivaldor_sdl");
}

struct Click {
    const char *button;
    int x, y;  // where the press lands
    int canal_before;
    const char *sent;
    int canal_after;
};

// Every button's command, the channel at and beyond its bounds, and presses just inside the
// corners; each pressed button shows its pressed look, flipped once, until the next repaint.
TEST_F(Panel, ClickSendsTheButtonsCommandAndShowsItPressed)
{
    // The bounds stop a step but do not pull a value back. ">" adds 1 only below 210: 209 becomes
    // 210, while 210 and 250 stay and are sent again. "<" takes 1 away only above 0: 250 becomes
    // 249, while 0 and -3 stay. The number sent is the channel after the step. From 285,73 on, the
    // presses land on the first and last pixels inside the outlines.
    const Click clicks[] = {
        {"vol>", 328, 84, 0, "volume+\n", 0},       {"<vol", 236, 84, 0, "volume-\n", 0},
        {">>", 144, 84, 0, "buscar+\n", 0},         {"<<", 52, 84, 0, "buscar-\n", 0},
        {">", 144, 116, 0, "ncanal=1\n", 1},        {">", 144, 116, 209, "ncanal=210\n", 210},
        {">", 144, 116, 210, "ncanal=210\n", 210},  {">", 144, 116, 250, "ncanal=250\n", 250},
        {">", 144, 116, -3, "ncanal=-2\n", -2},     {"<", 52, 116, 0, "ncanal=0\n", 0},
        {"<", 52, 116, 1, "ncanal=0\n", 0},         {"<", 52, 116, 210, "ncanal=209\n", 209},
        {"<", 52, 116, 250, "ncanal=249\n", 249},   {"<", 52, 116, -3, "ncanal=-3\n", -3},
        {"vol>", 285, 73, 0, "volume+\n", 0},       {"vol>", 372, 95, 0, "volume+\n", 0},
        {"<vol", 193, 73, 0, "volume-\n", 0},       {"<vol", 280, 95, 0, "volume-\n", 0},
        {">>", 101, 73, 0, "buscar+\n", 0},         {">>", 188, 95, 0, "buscar+\n", 0},
        {"<<", 9, 73, 0, "buscar-\n", 0},           {"<<", 96, 95, 0, "buscar-\n", 0},
        {">", 101, 105, 7, "ncanal=8\n", 8},        {">", 188, 127, 7, "ncanal=8\n", 8},
        {"<", 9, 105, 7, "ncanal=6\n", 6},          {"<", 96, 127, 7, "ncanal=6\n", 6},
    };
    for (const Click &click : clicks) {
        SCOPED_TRACE(std::string(click.button) + " pressed at " + std::to_string(click.x) + "," +
                     std::to_string(click.y) + " with canal " + std::to_string(click.canal_before));
        canal = click.canal_before;
        bool quit = false;
        int flips = flip_count;
        ClickPanel(click.x, click.y, quit);
        EXPECT_EQ(flip_count, flips + 1);
        EXPECT_EQ(serial_output(1000), click.sent);
        EXPECT_EQ(canal, click.canal_after);
        EXPECT_FALSE(quit);
        EXPECT_EQ(frecuencia, 1035);
        // rfind with position 0 tests for a prefix. The channel commands are left in VARI, the
        // same buffer that holds the report lines, with their line feed included; for the other
        // buttons VARI is not checked.
        if (std::string(click.sent).rfind("ncanal=", 0) == 0) {
            EXPECT_STREQ(VARI, click.sent);
        }
        // Must come before the Repaint below, which raises the button again. That repaint also
        // gives the next click a clean picture to start from.
        EXPECT_TRUE(with_pressed(button(click.button)).matches_screen());
        Repaint();
        EXPECT_TRUE(first_repaint().matches_screen()) << "the repaint raises the button again";
    }
}

TEST_F(Panel, ExitSetsTheQuitFlagAndSendsAndDrawsNothing)
{
    const int points[][2] = {{328, 116}, {285, 105}, {372, 127}};
    for (const auto &point : points) {
        SCOPED_TRACE(std::to_string(point[0]) + "," + std::to_string(point[1]));
        canal = 5;
        bool quit = false;
        int flips = flip_count;
        ClickPanel(point[0], point[1], quit);
        EXPECT_TRUE(quit);
        // EXIT flips once like the other buttons, although the picture stays as it was.
        EXPECT_EQ(flip_count, flips + 1);
        // Proving silence takes the full wait, so it is kept to 200 ms; the 1000 ms used for
        // expected commands ends early when bytes arrive.
        EXPECT_EQ(serial_output(200), "");
        EXPECT_EQ(canal, 5);
        EXPECT_TRUE(first_repaint().matches_screen());
    }
    // Nothing clears the flag: a later press on another button keeps it set.
    bool quit = true;
    ClickPanel(328, 84, quit);
    EXPECT_TRUE(quit);
    EXPECT_EQ(serial_output(1000), "volume+\n");
}

// A press on a button's outline, between the buttons or on a field hits nothing: no bytes,
// no state change, no drawing, no flip.
TEST_F(Panel, PressOffEveryButtonDoesNothing)
{
    std::vector<std::pair<int, int>> points;
    for (const PanelButton &b : BUTTONS) {
        int mx = (b.left + b.right) / 2;
        int my = (b.top + b.bottom) / 2;
        // The middles of the four edges and the four corners. For EXIT, mx is (284 + 373) / 2 =
        // 328 and my is 116, so 284,116 tests the left edge.
        points.insert(points.end(), {{b.left, my},
                                     {b.right, my},
                                     {mx, b.top},
                                     {mx, b.bottom},
                                     {b.left, b.top},
                                     {b.right, b.bottom},
                                     {b.left, b.bottom},
                                     {b.right, b.top}});
    }
    // Gaps between the buttons, points inside the frequency and device fields, the window's own
    // corners, and positions outside the window.
    points.insert(points.end(), {{98, 84}, {99, 116}, {190, 84}, {282, 84}, {236, 116},
                                 {328, 100}, {50, 20}, {250, 50}, {110, 15}, {0, 0},
                                 {387, 137}, {-5, -5}, {1000, 1000}});
    std::string sent;
    for (const auto &point : points) {
        SCOPED_TRACE(std::to_string(point.first) + "," + std::to_string(point.second));
        canal = 5;
        bool quit = false;
        int flips = flip_count;
        ClickPanel(point.first, point.second, quit);
        EXPECT_FALSE(quit);
        EXPECT_EQ(flip_count, flips) << "no flip";
        EXPECT_EQ(canal, 5);
        EXPECT_TRUE(first_repaint().matches_screen());
        // Only collects what has already arrived; the single 300 ms wait after the loop catches
        // late bytes without slowing down every point.
        sent += serial_output(0);
    }
    sent += serial_output(300);
    EXPECT_EQ(sent, "");
}

TEST_F(Panel, RepaintShowsTheFieldsCurrentTextsWithoutTraces)
{
    canal = 12;
    frecuencia = 1035;
    int flips = flip_count;
    // Only the labels change here. The screen must keep the old texts until Repaint, which is why
    // the first picture still matches below.
    UpdateFields();
    EXPECT_EQ(flip_count, flips);
    EXPECT_STREQ(Ecanal->label, "12");
    EXPECT_STREQ(Efrecuencia->label, "103.50");
    EXPECT_TRUE(first_repaint().matches_screen()) << "the field update draws nothing";
    Edevice->Value(slave_name.c_str());
    Repaint();
    Picture expected = first_repaint();
    // The tenths become a number with two decimals: 1035 gives "103.50" and 880 gives "88.00".
    expected.field(8, 6, 93, 30, "103.50");
    expected.field(8, 40, 93, 64, "12");
    expected.field(192, 40, 367, 64, slave_name.c_str());
    EXPECT_TRUE(expected.matches_screen());
    EXPECT_EQ(canal, 12);
    EXPECT_EQ(frecuencia, 1035);

    frecuencia = 880;
    canal = 210;
    UpdateFields();
    EXPECT_STREQ(Efrecuencia->label, "88.00");
    Repaint();
    // The new text is shorter than the "103.50" shown before, so this match fails if the repaint
    // leaves any of the old digits behind.
    expected.field(8, 6, 93, 30, "88.00");
    expected.field(8, 40, 93, 64, "210");
    EXPECT_TRUE(expected.matches_screen());
}

}  // namespace
