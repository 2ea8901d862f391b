// Mask handles, the mask screen and the masked-draw bracket on the software screen and on the
// recording device.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "draw/mask.h"
#include "draw_fixture.h"
#include "graphics/graph_handle.h"
#include "graphics/graphics_services.h"

namespace {

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;

// The bits under 0x78000000 hold a handle's kind, bits 16 to 26 its check number and the low 16
// bits its slot, as the masks below use them. A new mask's bytes start at 0, and its pitch is the
// width rounded up to a multiple of 4: a width of 10 gives 12.
TEST(MaskHandles, KindCheckNumberBoundsAndFreedSlots) {
    DeleteAllMasks();
    int a = MakeMask(10, 5);
    int b = MakeMask(3, 3);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(a & 0x78000000, 0x40000000);
    EXPECT_NE(a, b);
    const MaskRecord* record = GetMaskRecord(a);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->pitch, 12);  // rows of whole words
    EXPECT_EQ(g_MaskTable.count, 2);
    for (int i = 0; i < 12 * 5; ++i) EXPECT_EQ(record->data[i], 0);

    // Another kind, a negative value, a stale check number and a slot past the table.
    EXPECT_EQ(GetMaskRecord((a & ~0x78000000) | kGraphHandleKind), nullptr);
    EXPECT_EQ(GetMaskRecord(-1), nullptr);
    // Flipping bit 16 changes only the check number, so the slot is live but the handle is stale,
    // and both the lookup and the delete refuse it.
    EXPECT_EQ(GetMaskRecord(a ^ 0x00010000), nullptr);
    EXPECT_EQ(DeleteMask(a ^ 0x00010000), -1);
    uint32_t check = (static_cast<uint32_t>(a) >> 16) & 0x7FF;
    // A correct kind and check number with slot 512 (one past the 512-slot table) or slot 0xFFFF
    // must still be refused.
    EXPECT_EQ(DeleteMask(MakeHandle(check, kMaskHandleKind, 512)), -1);
    EXPECT_EQ(DeleteMask(MakeHandle(check, kMaskHandleKind, 0xFFFF)), -1);

    // A freed record refuses its handle; its slot comes back with another check number.
    EXPECT_EQ(DeleteMask(a), 0);
    EXPECT_EQ(DeleteMask(a), -1);
    EXPECT_EQ(g_MaskTable.count, 1);
    // The freed slot is handed out again, so the low 16 bits match, but the check number differs
    // and the old handle stays dead.
    int c = MakeMask(4, 4);
    EXPECT_EQ(c & 0xFFFF, a & 0xFFFF);
    EXPECT_NE(c, a);
    EXPECT_EQ(GetMaskRecord(a), nullptr);
    EXPECT_NE(GetMaskRecord(c), nullptr);

    // A zero width or a negative height is refused with -1.
    EXPECT_EQ(MakeMask(0, 4), -1);
    EXPECT_EQ(MakeMask(4, -1), -1);

    // The table holds 512 masks; the 513th is refused, and DeleteAllMasks empties it.
    int32_t blocksBefore = 0, sizeBefore = 0;
    std::vector<int> handles;
    // Makes 2 x 2 masks until MakeMask refuses. b and c already hold two slots, so 510 more fill
    // the table.
    for (int made; (made = MakeMask(2, 2)) >= 0;) handles.push_back(made);
    EXPECT_EQ(static_cast<int>(handles.size()), 512 - 2);
    EXPECT_EQ(g_MaskTable.count, 512);
    EXPECT_EQ(DeleteAllMasks(), 0);
    EXPECT_EQ(g_MaskTable.count, 0);
    EXPECT_EQ(GetMaskRecord(b), nullptr);
    // The totals are taken after the table is emptied, so a make and delete pair must leave the
    // block count where it was: the delete frees every block the make allocated.
    GetAllocationTotals(&sizeBefore, &blocksBefore);
    int d = MakeMask(8, 8);
    DeleteMask(d);
    int32_t blocksAfter = 0, sizeAfter = 0;
    GetAllocationTotals(&sizeAfter, &blocksAfter);
    EXPECT_EQ(blocksAfter, blocksBefore);
}

class MaskDrawTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        // The reverse flag is global and one test below sets it, so each test starts with the mask
        // in its normal sense.
        SetMaskScreenReverse(0);
    }
    // A mask whose left half of (x, y, w, h) is 0 and right half 1.
    static void WriteHalfMask(int x, int y, int w, int h) {
        // Row-major bytes with a stride of w. Column col gets 0 (drawn) for col < w / 2 and 1
        // (held back) otherwise. For w = 20 at x = 10, screen columns 10 to 19 are open and 20 to
        // 29 are shut.
        std::vector<uint8_t> bytes(static_cast<size_t>(w * h));
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col) bytes[row * w + col] = col < w / 2 ? 0 : 1;
        ASSERT_EQ(WriteMaskScreenRect(x, y, w, h, bytes.data(), w), 0);
    }
    static void FillScreen(int x1, int y1, int x2, int y2, uint32_t rgb) {
        // Writes straight into the primary memory image, bypassing the draw functions and so the
        // mask, to lay a known background.
        V_RECT r{x1, y1, x2, y2};
        FillMemImgRect(&g_ScreenImages.primary, &r,
                       GetScreenColor(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
    }
};

TEST_F(MaskDrawTest, WithoutAMaskScreenDrawsGoStraightToTheTarget) {
    StartGraphics(false);
    // With no mask screen made, the flag reads 1 while nothing is active, and the draw surface
    // stays the primary image.
    EXPECT_EQ(GetUseMaskScreen(), 1);
    EXPECT_EQ(g_MaskScreen.active, 0);
    // No buffer: the switch is refused and nothing changes.
    EXPECT_EQ(SetUseMaskScreen(0), -1);
    EXPECT_EQ(SetUseMaskScreen(1), -1);
    EXPECT_EQ(GetUseMaskScreen(), 1);
    EXPECT_EQ(g_MaskScreen.active, 0);
    EXPECT_EQ(g_ScreenImages.drawSurface, &g_ScreenImages.primary);
    // A 0 argument asks for no mask screen, so the call succeeds without allocating a buffer.
    EXPECT_EQ(CreateMaskScreen(0), 0);  // not wanted: nothing made
    EXPECT_EQ(g_MaskScreen.buffer, nullptr);
    ClearScreen();
    ASSERT_EQ(FillBox(10, 10, 20, 20, GetScreenColor(255, 0, 0)), 0);
    EXPECT_EQ(ScreenPixel(10, 10), kRed);
    EXPECT_EQ(ScreenPixel(19, 19), kRed);
    EXPECT_EQ(ScreenPixel(20, 20), 0u);
    // The bracket itself does nothing while inactive.
    EXPECT_EQ(BeginMaskedDraw(0, 0, 100, 100), 0);
    EXPECT_EQ(EndMaskedDraw(0, 0, 100, 100), 0);
    EXPECT_EQ(ScreenPixel(10, 10), kRed);
}

TEST_F(MaskDrawTest, SoftwareCompositionFollowsTheMask) {
    StartGraphics(false);
    // The buffer pitch is one byte per pixel over the 640-pixel width.
    ASSERT_EQ(CreateMaskScreen(1), 0);
    ASSERT_NE(g_MaskScreen.buffer, nullptr);
    EXPECT_EQ(g_MaskScreen.pitch, 640);
    ASSERT_EQ(SetUseMaskScreen(1), 0);
    EXPECT_EQ(g_MaskScreen.active, 1);
    // Once active, draws are redirected to the mask screen's image, which then composes onto the
    // primary image.
    EXPECT_EQ(g_ScreenImages.drawSurface, &g_MaskScreen.image);

    ClearScreen();
    // A blue background lets each pixel show whether the red draw reached it or was held back.
    FillScreen(0, 0, 640, 480, kBlue);
    WriteHalfMask(10, 10, 20, 20);
    ASSERT_EQ(FillBox(5, 5, 35, 35, GetScreenColor(255, 0, 0)), 0);
    // Outside the mask's rectangle the mask is 0 (drawn); inside, the right half keeps blue.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            // The box covers 5 to 34. The shut right half of the mask covers x 20 to 29 and y 10
            // to 29. So (15, 15) is red, (25, 15) stays blue, and (6, 6) is red because it lies
            // outside the mask rectangle, where the mask is 0.
            bool inBox = x >= 5 && x < 35 && y >= 5 && y < 35;
            bool blocked = x >= 20 && x < 30 && y >= 10 && y < 30;
            uint32_t want = inBox && !blocked ? kRed : kBlue;
            ASSERT_EQ(ScreenPixel(x, y), want) << x << "," << y;
        }

    // Reversed: only the pixels whose mask byte is not 0 are drawn.
    FillScreen(0, 0, 640, 480, kBlue);
    // Reversed, (25, 15), with mask byte 1, is drawn. (15, 15), with byte 0, and (6, 6), outside
    // the rectangle, keep blue.
    SetMaskScreenReverse(1);
    ASSERT_EQ(FillBox(5, 5, 35, 35, GetScreenColor(255, 0, 0)), 0);
    EXPECT_EQ(ScreenPixel(25, 15), kRed);
    EXPECT_EQ(ScreenPixel(15, 15), kBlue);
    EXPECT_EQ(ScreenPixel(6, 6), kBlue);
    SetMaskScreenReverse(0);

    // A graph draw and a line go through the same bracket.
    WriteBmp("red.bmp", 16, 16, [](int, int) { return Rgb{255, 0, 0}; });
    int graph = LoadGraphHandle("red.bmp", 0);
    ASSERT_GE(graph, 0);
    FillScreen(0, 0, 640, 480, kBlue);
    // The 16 x 16 graph at (14, 12) covers x 14 to 29 and y 12 to 27. Only x 14 to 19 fall in the
    // open half of the mask.
    ASSERT_EQ(DrawGraphAt(14, 12, graph, 0), 0);
    EXPECT_EQ(ScreenPixel(14, 12), kRed);
    EXPECT_EQ(ScreenPixel(19, 27), kRed);
    EXPECT_EQ(ScreenPixel(20, 12), kBlue);
    EXPECT_EQ(ScreenPixel(29, 27), kBlue);
    EXPECT_EQ(ScreenPixel(30, 12), kBlue);  // outside the graph
    // So does a rotated draw (here unturned at scale one, over the same pixels).
    FillScreen(0, 0, 640, 480, kBlue);
    // Centred at (22, 20), a 16 x 16 graph spans 14 to 29 across and 12 to 27 down, the same
    // pixels as the plain draw above.
    ASSERT_EQ(DrawGraphRotated(22, 20, 1.0, 0.0, graph, 0, 0), 0);
    EXPECT_EQ(ScreenPixel(14, 12), kRed);
    EXPECT_EQ(ScreenPixel(19, 27), kRed);
    EXPECT_EQ(ScreenPixel(20, 12), kBlue);
    EXPECT_EQ(ScreenPixel(29, 27), kBlue);
    EXPECT_EQ(ScreenPixel(30, 12), kBlue);
    FillScreen(0, 0, 640, 480, kBlue);
    // The line along y = 20 crosses the open half (x up to 19), the shut half (20 to 29), and then
    // leaves the mask rectangle, where it is drawn again, as at x = 35.
    ASSERT_EQ(DrawLineShape(0, 20, 40, 20, GetScreenColor(255, 0, 0), 1), 0);
    EXPECT_EQ(ScreenPixel(19, 20), kRed);
    EXPECT_EQ(ScreenPixel(20, 20), kBlue);
    EXPECT_EQ(ScreenPixel(35, 20), kRed);

    // A mask all zero lets the whole draw through.
    std::vector<uint8_t> zero(20 * 20, 0);
    // Overwrites the half mask inside the same rectangle. In the normal sense every byte of 0 lets
    // the draw through.
    WriteMaskScreenRect(10, 10, 20, 20, zero.data(), 20);
    FillScreen(0, 0, 640, 480, kBlue);
    ASSERT_EQ(FillBox(5, 5, 35, 35, GetScreenColor(255, 0, 0)), 0);
    EXPECT_EQ(ScreenPixel(25, 15), kRed);
    EXPECT_EQ(ScreenPixel(34, 34), kRed);
    EXPECT_EQ(ScreenPixel(35, 35), kBlue);

    // A target with alpha: the draws write its alpha as they do unmasked, where the mask lets them.
    SetCreateDrawValidGraphFlag(1);
    SetMakeGraphAlphaFlag(1);
    // The graph has an alpha channel and can be drawn to. The flags are reset straight after so
    // later graphs are made as before.
    const int layer = MakeGraph(40, 40);
    SetMakeGraphAlphaFlag(0);
    SetCreateDrawValidGraphFlag(0);
    ASSERT_EQ(SetDrawTarget(layer), 0);
    WriteHalfMask(10, 10, 20, 20);
    SetBlendMode(1, 128);
    ASSERT_EQ(FillBox(5, 5, 35, 35, GetScreenColor(255, 0, 0)), 0);
    SetBlendMode(0, 255);
    const MEMIMG& layerView = GetGraphRecord(layer)->view;
    // Reads byte 2 of each 4-byte pixel in the layer view, the byte these checks treat as alpha.
    auto alphaAt = [&](int x, int y) { return layerView.pixels[layerView.base->pitch * y + 4 * x + 2]; };
    EXPECT_EQ(alphaAt(15, 15), 64);  // 128 * 128 / 255 onto alpha 0
    EXPECT_EQ(alphaAt(25, 15), 0);   // held back by the mask
    // Open runs of a single pixel between shut ones are drawn as the open corner is, into a
    // graph with alpha and into a graph of the other depth (whose layout is not the mask
    // screen's), at both screen depths.
    const int savedDepth = g_ScreenSettings.colorDepth;
    // The first pass keeps the current 16-bit software screen. The second restarts at 32 bits, and
    // the test makes the mask screen and switches it on again before drawing.
    for (int depth : {16, 32}) {
        if (depth == 32) {
            RestartSoftwareAtDepth(32);
            ASSERT_EQ(CreateMaskScreen(1), 0);
            ASSERT_EQ(SetUseMaskScreen(1), 0);
        }
        for (int alpha = 0; alpha < 2; ++alpha) {
            SCOPED_TRACE(testing::Message() << "screen " << depth << " alpha " << alpha);
            SetCreateDrawValidGraphFlag(1);
            SetMakeGraphAlphaFlag(alpha);
            // Without alpha the graph takes the other depth, 48 - depth: 32 bits on a 16-bit
            // screen and 16 on a 32-bit one. With alpha, 0 leaves the depth to the default.
            SetCreateGraphColorBitDepth(alpha != 0 ? 0 : 48 - depth);
            const int combed = MakeGraph(40, 40);
            SetCreateGraphColorBitDepth(0);
            SetMakeGraphAlphaFlag(0);
            SetCreateDrawValidGraphFlag(0);
            ASSERT_EQ(SetDrawTarget(combed), 0);
            const MEMIMG& view = GetGraphRecord(combed)->view;
            const int bytes = GetMemImgBytesPerPixel(view.base);
            auto word = [&](int x, int y) {
                uint32_t value = 0;
                std::memcpy(&value, view.pixels + view.base->pitch * y + bytes * x, bytes);
                return value;
            };
            // Clears the graph to all zero. (6, 6) lies in the box but outside the mask rectangle,
            // so after the fill it holds the drawn value that every open mask pixel must match.
            ASSERT_EQ(FillGraphColor(combed, 0, 0, 0, 0), 0);
            const uint32_t cleared = word(6, 6);
            std::vector<uint8_t> comb(20 * 20);
            // A mask byte is 0 where (column + row) % 3 == 0. This gives single open pixels on
            // diagonals, each between two shut ones. Row 0 opens columns 0, 3, 6 and so on.
            for (int i = 0; i < 400; ++i) comb[i] = (i % 20 + i / 20) % 3 == 0 ? 0 : 1;
            ASSERT_EQ(WriteMaskScreenRect(10, 10, 20, 20, comb.data(), 20), 0);
            ASSERT_EQ(FillBox(5, 5, 35, 35, GetScreenColor(255, 0, 0)), 0);
            // Proves the fill changed the graph, so the comparison below can tell drawn pixels
            // from cleared ones.
            ASSERT_NE(word(6, 6), cleared);
            int wrong = 0;
            for (int i = 0; i < 400; ++i)
                wrong += word(10 + i % 20, 10 + i / 20) != (comb[i] == 0 ? word(6, 6) : cleared);
            EXPECT_EQ(wrong, 0);
        }
    }
    // The restart changed the global colour depth, so the value saved before the loop is put back.
    g_ScreenSettings.colorDepth = savedDepth;
}

// Strings whose edge or turn reaches past the font size still draw every pixel through an
// all-zero mask: the masked bracket covers the whole string.
TEST_F(MaskDrawTest, AllZeroMaskKeepsEveryPixelOfEdgedAndVerticalStrings) {
    StartGraphics(false);
    struct Case {
        int type, edge, vertical;
    };
    const Case cases[] = {{1, 2, 0}, {1, 3, 0}, {1, 4, 0}, {1, 3, 1}, {3, 2, 1}, {2, -1, 1}};
    // Clears the screen, draws the string with the given font and edge colour, and returns all 640
    // x 480 pixels row by row for comparison.
    auto picture = [](int font, int vertical) {
        ClearScreen();
        EXPECT_EQ(DrawStringWithFont(40, 40, "Wgjpqy _|MW", GetScreenColor(255, 255, 255), font,
                                     GetScreenColor(255, 0, 0), vertical),
                  0);
        std::vector<uint32_t> p;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) p.push_back(ScreenPixel(x, y));
        return p;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " edge " << c.edge << " vertical "
                                        << c.vertical);
        const int font = CreateFontToHandle(nullptr, 20, -1, c.type, -1, c.edge, 0, -1, -1);
        ASSERT_GE(font, 0);
        std::vector<uint32_t> plain = picture(font, c.vertical);
        // The mask screen is made only after the plain picture is taken. Its bytes are never
        // written, so every byte it holds is 0.
        ASSERT_EQ(CreateMaskScreen(1), 0);
        ASSERT_EQ(SetUseMaskScreen(1), 0);
        std::vector<uint32_t> masked = picture(font, c.vertical);
        ASSERT_EQ(SetUseMaskScreen(0), 0);
        int drawn = 0, lost = 0;
        for (size_t i = 0; i < plain.size(); ++i) {
            drawn += plain[i] != 0;
            // Every differing pixel is counted, but only the first three are reported, to keep the
            // failure output short.
            if (masked[i] != plain[i] && lost++ < 3)
                ADD_FAILURE() << "pixel (" << i % 640 << ", " << i / 640 << ") is " << std::hex
                              << masked[i] << " not " << plain[i];
        }
        // Over 200 lit pixels shows the string really drew, so an empty match cannot pass.
        EXPECT_GT(drawn, 200);
        EXPECT_EQ(lost, 0);
        ReleaseFont(font);
    }
}

TEST_F(MaskDrawTest, DrawTargetChangesKeepDrawingOnTheMaskScreen) {
    StartGraphics(false);
    ASSERT_EQ(CreateMaskScreen(1), 0);
    ASSERT_EQ(SetUseMaskScreen(1), 0);
    SetCreateDrawValidGraphFlag(1);
    int target = MakeGraph(32, 32);
    SetCreateDrawValidGraphFlag(0);
    ASSERT_GE(target, 0);
    ASSERT_EQ(SetDrawTarget(target), 0);
    EXPECT_EQ(GetUseMaskScreen(), 1);
    EXPECT_EQ(g_MaskScreen.active, 1);
    // A graph as the draw target still routes draws through the mask screen's image rather than
    // the graph's own view.
    EXPECT_EQ(g_ScreenImages.drawSurface, &g_MaskScreen.image);

    const GraphRecord* record = GetGraphRecord(target);
    ASSERT_NE(record, nullptr);
    // A null rectangle fills the graph's whole view with blue, straight into memory and not
    // through the mask.
    FillMemImgRect(const_cast<MEMIMG*>(&record->view), nullptr, GetScreenColor(0, 0, 255));
    WriteHalfMask(0, 0, 32, 32);
    ASSERT_EQ(FillBox(0, 0, 32, 32, GetScreenColor(255, 0, 0)), 0);
    // Reads 2-byte pixels from the graph view at the given row pitch.
    auto pixel = [&](int x, int y) {
        return *reinterpret_cast<const uint16_t*>(record->view.pixels + y * record->view.base->pitch +
                                                  x * 2);
    };
    // The half mask over 0 to 31 opens columns 0 to 15 and shuts 16 to 31.
    EXPECT_EQ(pixel(0, 0), GetScreenColor(255, 0, 0));
    EXPECT_EQ(pixel(15, 31), GetScreenColor(255, 0, 0));
    EXPECT_EQ(pixel(16, 0), GetScreenColor(0, 0, 255));
    EXPECT_EQ(pixel(31, 31), GetScreenColor(0, 0, 255));

    // Switched off, drawing goes to the graph itself; on again, to the mask screen.
    ASSERT_EQ(SetUseMaskScreen(0), 0);
    EXPECT_EQ(g_MaskScreen.active, 0);
    EXPECT_EQ(g_ScreenImages.drawSurface, &record->view);
    ASSERT_EQ(FillBox(0, 0, 32, 32, GetScreenColor(255, 0, 0)), 0);
    EXPECT_EQ(pixel(31, 31), GetScreenColor(255, 0, 0));
    ASSERT_EQ(SetUseMaskScreen(1), 0);
    // Changing the draw target while the mask is on must again point the draw surface at the mask
    // image.
    ASSERT_EQ(SetDrawTarget(-4), 0);
    EXPECT_EQ(g_ScreenImages.drawSurface, &g_MaskScreen.image);
}

TEST_F(MaskDrawTest, GraphicsEndFreesTheMaskScreenAndEveryMask) {
    int32_t blocksBefore = 0, size = 0;
    // Totals are taken before graphics start, so after EndGraphics the block count must return to
    // that value: the mask screen and both masks, including the 640 x 480 one, are freed.
    GetAllocationTotals(&size, &blocksBefore);
    StartGraphics(false);
    ASSERT_EQ(CreateMaskScreen(1), 0);
    ASSERT_EQ(SetUseMaskScreen(1), 0);
    ASSERT_GE(MakeMask(16, 16), 0);
    ASSERT_GE(MakeMask(640, 480), 0);
    ASSERT_EQ(EndGraphics(), 0);
    EXPECT_EQ(g_MaskScreen.buffer, nullptr);
    EXPECT_EQ(g_MaskScreen.made, 0);
    EXPECT_EQ(g_MaskScreen.active, 0);
    EXPECT_EQ(IsMemImgValid(&g_MaskScreen.image), 0);
    EXPECT_EQ(g_MaskTable.count, 0);
    int32_t blocksAfter = 0;
    GetAllocationTotals(&size, &blocksAfter);
    EXPECT_EQ(blocksAfter, blocksBefore);
}

TEST_F(MaskDrawTest, DeviceBracketCopiesDrawsAndComposesThroughTheMaskTexture) {
    StartGraphics(true);
    ASSERT_EQ(CreateMaskScreen(1), 0);
    auto textures = Recording().CallsStartingWith("CreateTexture");
    // Making the mask screen on the device creates exactly two textures.
    ASSERT_EQ(textures.size(), 2u);
    // Powers of two over 640 x 480; the image texture managed, the screen texture a target.
    EXPECT_EQ(textures[0].rfind("CreateTexture(1024,512,1,0,", 0), 0u) << textures[0];
    EXPECT_EQ(textures[1].rfind("CreateTexture(1024,512,1,1,", 0), 0u) << textures[1];
    // The image texture's creation call ends in ",1)".
    EXPECT_TRUE(textures[0].find(",1)") != std::string::npos) << textures[0];
    ASSERT_NE(g_MaskScreen.screenSurface, nullptr);

    ASSERT_EQ(SetUseMaskScreen(1), 0);
    EXPECT_EQ(g_RenderStates.renderTarget, g_MaskScreen.screenSurface);
    std::vector<uint8_t> ones(8 * 8, 1);
    ASSERT_EQ(WriteMaskScreenRect(0, 0, 8, 8, ones.data(), 8), 0);
    // The write lands in the CPU-side buffer at row * pitch + column, so (7, 7) is the last byte
    // of the 8 x 8 block.
    EXPECT_EQ(g_MaskScreen.buffer[7 * g_MaskScreen.pitch + 7], 1);

    // Flushes pending vertices and clears the record, so the calls below come from this single
    // FillBox.
    FlushVertexBatch();
    Recording().ClearCalls();
    ASSERT_EQ(FillBox(10, 10, 20, 20, GetScreenColor(255, 0, 0)), 0);
    const auto& calls = Calls();
    std::string mask = V_RecordingName(g_MaskScreen.screenSurface);
    std::string back = V_RecordingName(GetScreenTargetSurface());
    // Returns the index of the first call at or after from that starts with prefix, or
    // calls.size() if there is none. Chaining from the previous index checks both that each call
    // happens and the order they come in.
    auto at = [&](const std::string& prefix, size_t from = 0) {
        for (size_t i = from; i < calls.size(); ++i)
            if (calls[i].rfind(prefix, 0) == 0) return i;
        return calls.size();
    };
    // Copies the back buffer into the mask screen surface, draws the box there, switches to the
    // back buffer, sets the alpha compare to equal, draws the two-triangle compose strip, then
    // switches back to the mask surface.
    size_t copy = at("StretchRect(" + back + "," + mask + ",0)");
    size_t box = at("DrawPrimitiveUP", copy);
    size_t toBack = at("SetRenderTarget(0," + back + ")", box);
    size_t alphaTest = at(RenderState(V_D3DRS_ALPHAFUNC, V_D3DCMP_EQUAL), toBack);
    size_t compose = at("DrawPrimitiveUP(5,2", alphaTest);
    size_t toMask = at("SetRenderTarget(0," + mask + ")", compose);
    ASSERT_LT(copy, calls.size());
    ASSERT_LT(box, calls.size());
    ASSERT_LT(toBack, calls.size());
    ASSERT_LT(alphaTest, calls.size());
    ASSERT_LT(compose, calls.size());
    ASSERT_LT(toMask, calls.size());
    EXPECT_EQ(g_RenderStates.renderTarget, g_MaskScreen.screenSurface);
    // After the bracket, the mask surface is still the render target for the next draw.
    EXPECT_EQ(g_RenderStates.installedInUse, 0);
    // The compose binds the screen texture to stage 0 and the mask texture to stage 1.
    std::string screenTexture = V_RecordingName(g_MaskScreen.screenTexture);
    std::string imageTexture = V_RecordingName(g_MaskScreen.imageTexture);
    EXPECT_LT(at("SetTexture(0," + screenTexture + ")", toBack), compose);
    EXPECT_LT(at("SetTexture(1," + imageTexture + ")", toBack), compose);

    // The next plain draw gets its own stage set-up back.
    Recording().ClearCalls();
    // Switching off puts the screen's target surface back as the render target.
    ASSERT_EQ(SetUseMaskScreen(0), 0);
    EXPECT_EQ(g_RenderStates.renderTarget, GetScreenTargetSurface());
    ASSERT_EQ(FillBox(10, 10, 20, 20, GetScreenColor(255, 0, 0)), 0);
    FlushVertexBatch();
    // Both texture stages are unbound again, and no StretchRect copy happens without the mask.
    EXPECT_TRUE(Called("SetTexture(0,null)"));
    EXPECT_TRUE(Called("SetTexture(1,null)"));
    EXPECT_EQ(Recording().CallsStartingWith("StretchRect").size(), 0u);

    // Targets with alpha of two formats in turn: each one's draws go to a surface of its format.
    SetCreateDrawValidGraphFlag(1), SetMakeGraphAlphaFlag(1), SetUseMaskScreen(1);
    for (V_D3DFORMAT format : {V_D3DFMT_A4R4G4B4, V_D3DFMT_A8R8G8B8}) {
        // Overrides the format chosen for alpha draw targets, so the graph made next uses that
        // format. The mask screen's alpha texture must follow it.
        g_GraphicsDevice.textureFormats.formats[kTextureTarget32Alpha] = format;
        ASSERT_EQ(SetDrawTarget(MakeGraph(32, 32)), 0);
        ASSERT_EQ(FillBox(0, 0, 8, 8, GetScreenColor(255, 0, 0)), 0);
        V_D3DSURFACE_DESC held{};
        ASSERT_TRUE(g_MaskScreen.alphaTexture != nullptr &&
                    g_MaskScreen.alphaTexture->GetLevelDesc(0, &held) == V_S_OK);
        EXPECT_EQ(held.Format, format);
    }
}

TEST_F(MaskDrawTest, DeviceRecreationMakesTheMaskScreenAgain) {
    StartGraphics(true);
    ASSERT_EQ(CreateMaskScreen(1), 0);
    ASSERT_EQ(SetUseMaskScreen(1), 0);
    std::vector<uint8_t> ones(4 * 4, 1);
    ASSERT_EQ(WriteMaskScreenRect(2, 2, 4, 4, ones.data(), 4), 0);
    Recording().ClearCalls();
    ASSERT_EQ(RecreateDeviceSameMode(), 0);
    // Recreating the device makes both mask textures again at the same 1024 x 512 size.
    EXPECT_EQ(Recording().CallsStartingWith("CreateTexture(1024,512,1,").size(), 2u);
    ASSERT_NE(g_MaskScreen.buffer, nullptr);
    // The mask bytes outlive the device's objects.
    EXPECT_EQ(g_MaskScreen.buffer[3 * g_MaskScreen.pitch + 3], 1);
    EXPECT_EQ(g_MaskScreen.buffer[1 * g_MaskScreen.pitch + 1], 0);
    EXPECT_EQ(g_MaskScreen.active, 1);
    EXPECT_EQ(g_RenderStates.renderTarget, g_MaskScreen.screenSurface);
    // Ending graphics releases both device textures.
    EXPECT_EQ(EndGraphics(), 0);
    EXPECT_EQ(g_MaskScreen.imageTexture, nullptr);
    EXPECT_EQ(g_MaskScreen.screenTexture, nullptr);
}

}  // namespace
