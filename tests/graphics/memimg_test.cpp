// Software images and their blend tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/core.h"
#include "graphics/graphics.h"
#include "graphics/graphics_services.h"

// The screen-depth image maker; weak, so that the program links (and the test fails) without it.
int CreateScreenDepthMemImg(MEMIMG* view, int width, int height, int type) __attribute__((weak));

namespace {

// Pitch is the row size in bytes here: 640 pixels of 2 bytes give 1280, and pitchShift is -1
// because 1280 is not a power of two. 512 pixels give 1024 = 1 << 10, so that shift is 10.
TEST(MemImg, PitchBytesAndFlags) {
    MEMIMG a = {}, b = {}, c = {}, d = {};
    ASSERT_EQ(CreateMemImg(&a, 640, 480, -1, 0, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(a.base->pitch, 1280);
    EXPECT_EQ(a.base->pitchShift, -1);
    ASSERT_EQ(CreateMemImg(&b, 512, 2, -1, 0, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(b.base->pitch, 1024);
    EXPECT_EQ(b.base->pitchShift, 10);
    ASSERT_EQ(CreateMemImg(&c, 5, 5, -1, 0, 1, 1, 1, 1, nullptr), 0);
    EXPECT_EQ(c.base->alphaFlag, 0);
    EXPECT_EQ(GetMemImgBytesPerPixel(c.base), 1);
    // A 5-pixel row at one byte per pixel needs 5 bytes, yet the pitch is 16.
    EXPECT_EQ(c.base->pitch, 16);
    EXPECT_NE(c.base->runBuffer, nullptr);
    // The second palette half begins 1024 bytes after the start of the first.
    EXPECT_EQ(c.base->paletteSecondHalf, c.base->palette + 1024);
    ASSERT_EQ(CreateMemImg(&d, 3, 3, -1, 0, 0, 0, 1, 1, nullptr), 0);
    EXPECT_EQ(GetMemImgBytesPerPixel(d.base), 4);
    EXPECT_NE(d.alpha, nullptr);
    // A pitch shorter than a row is refused.
    MEMIMG shortPitch = {};
    // A width of 10 does not fit in the explicit pitch of 8, so creation returns -1 and
    // IsMemImgValid then rejects the view.
    EXPECT_EQ(CreateMemImg(&shortPitch, 10, 2, 8, 0, 1, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(IsMemImgValid(&shortPitch), 0);
    // A tagged view cannot be created over.
    EXPECT_EQ(CreateMemImg(&d, 3, 3, -1, 0, 0, 0, 1, 1, nullptr), -1);
    // Single-channel types drop palette and alpha; type 2 gets no run buffer.
    MEMIMG e = {};
    ASSERT_EQ(CreateMemImg(&e, 4, 4, -1, 0, 2, 1, 1, 1, nullptr), 0);
    EXPECT_EQ(e.base->paletteFlag + e.base->alphaFlag, 0);
    EXPECT_EQ(e.base->runBuffer, nullptr);
    // Each view made above holds a reference on its base, so each is released once.
    for (MEMIMG* view : {&a, &b, &c, &d, &e}) ReleaseMemImg(view);
}

TEST(MemImg, ViewsShareTheBaseUntilTheLastRelease) {
    MEMIMG whole = {}, part = {}, untouched = {};
    ASSERT_EQ(CreateMemImg(&whole, 8, 8, -1, 0, 1, 0, 0, 0, nullptr), 0);
    MakeMemImgView(&part, &whole, 2, 3, 4, 5);
    EXPECT_EQ(IsMemImgValid(&part), 1);
    // At 2 bytes per pixel, the offsets (2, 3) put the part's first pixel 3 pitches plus 4 bytes
    // past the whole image's first pixel.
    EXPECT_EQ(part.pixels, whole.pixels + whole.base->pitch * 3 + 4 * 2);
    // The base counts its holders, so the image and its part make 2.
    EXPECT_EQ(whole.base->referenceCount, 2);
    MakeMemImgView(&untouched, &whole, 5, 0, 4, 1); // leaves the source: nothing happens
    EXPECT_EQ(IsMemImgValid(&untouched), 0);
    // Releasing the whole image drops the count to 1, but the base and its pixels stay alive for
    // part.
    ReleaseMemImg(&whole);
    EXPECT_EQ(IsMemImgValid(&whole), 0);
    part.pixels[0] = 7; // the pixels are still there
    EXPECT_EQ(part.base->referenceCount, 1);
    ReleaseMemImg(&part);
    ReleaseMemImg(&part); // untagged: nothing
    // After the last release the view no longer points at any base.
    EXPECT_EQ(part.base, nullptr);
}

TEST(MemImg, FillClipsToTheImage) {
    MEMIMG image = {};
    ASSERT_EQ(CreateMemImg(&image, 4, 3, -1, 0, 0, 0, 0, 0, nullptr), 0);
    // A null rectangle fills the whole image.
    FillMemImgRect(&image, nullptr, 0x1111);
    // V_RECT is left, top, right, bottom, and the right and bottom edges are excluded. So edge
    // clips to columns 0 and 1 of rows 1 and 2, while outside lies wholly past the 4 by 3 image
    // and changes nothing.
    V_RECT outside = {10, 10, 20, 20}, edge = {-5, 1, 2, 99};
    FillMemImgRect(&image, &outside, 0x2222);
    FillMemImgRect(&image, &edge, 0x3333);
    for (int y = 0; y < 3; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image.pixels + image.base->pitch * y);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(row[x], y >= 1 && x < 2 ? 0x3333 : 0x1111);
    }
    ReleaseMemImg(&image);
}

TEST(MemImg, RunCodeAndPremultipliedCopy) {
    MEMIMG image = {};
    ASSERT_EQ(CreateMemImg(&image, 4, 1, -1, 0, 1, 0, 1, 1, nullptr), 0);
    // The alphas are 0, 0xFF and then 0x80 twice, which gives the run code a transparent pixel, an
    // opaque one and two translucent ones.
    const uint32_t pixels[] = {0x00FFFFFF, 0xFF808080, 0x80FF0000, 0x80FF0000};
    std::memcpy(image.pixels, pixels, sizeof pixels);
    // Updating the full 4 by 1 area rebuilds both the run code and the premultiplied copy in
    // image.alpha, and it marks both of them valid.
    UpdateMemImgRunCode(&image, 4, 1);
    EXPECT_EQ(image.base->runCodeValid, 1);
    EXPECT_EQ(image.base->premultipliedValid, 1);
    const uint8_t expected[] = {0x00, 0x40, 0x81, 0xC0};
    EXPECT_EQ(std::memcmp(image.base->runBuffer, expected, 4), 0);
    uint32_t premultiplied[4];
    std::memcpy(premultiplied, image.alpha, sizeof premultiplied);
    EXPECT_EQ(premultiplied[0], 0u);
    // The expected values agree with each colour channel times alpha shifted right by 8: 0x80 *
    // 0xFF >> 8 = 0x7F. A pixel with alpha 0 becomes 0.
    EXPECT_EQ(premultiplied[1], 0xFF7F7F7Fu);
    EXPECT_EQ(premultiplied[2], 0x807F0000u);
    // A partial transfer clears the flags.
    UpdateMemImgRunCode(&image, 3, 1);
    EXPECT_EQ(image.base->runCodeValid, 0);
    ReleaseMemImg(&image);
}

TEST(MemImgTables, Entries) {
    // InitMemImgTables fills the tables that the getters read, so it runs before them.
    InitMemImgTables();
    // These entries agree with the product divided by 255 and truncated toward zero. For example,
    // 200 * -10 / 255 = -7.8 gives -7, and 128 * 1 / 255 gives 0.
    EXPECT_EQ(GetParameterRowsEntry(128, -255), -128);
    EXPECT_EQ(GetParameterRowsEntry(128, 1), 0);
    EXPECT_EQ(GetParameterRowsEntry(200, -10), -7);
    // These follow the same rule: 200 * 128 / 255 = 100.4 gives 100, and a brightness of 255
    // returns 77 unchanged.
    EXPECT_EQ(GetBrightnessRowsEntry(200, 128), 100u);
    EXPECT_EQ(GetBrightnessRowsEntry(255, 77), 77u);
    // The first argument weighs the two values out of 63. A weight of 63 gives the first value and
    // 0 gives the second, while 32 gives (10 * 32 + 20 * 31) / 63 = 14.9, which is truncated to
    // 14.
    EXPECT_EQ(GetBlend16RowsEntry(32, 10, 20), 14u);
    EXPECT_EQ(GetBlend16RowsEntry(0, 10, 20), 20u);
    EXPECT_EQ(GetBlend16RowsEntry(63, 10, 20), 10u);
    // With the arguments 0 and 255, every one of the 256 entries is 255.
    SetBlendImageTable(0, 255);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(GetBlendImageMapEntry(i), 255u);
    // With 128 and 0, the entries below 128 hold 0, entry 128 holds its own index and the entries
    // above it hold 255.
    SetBlendImageTable(128, 0);
    EXPECT_EQ(GetBlendImageMapEntry(0), 0u);
    EXPECT_EQ(GetBlendImageMapEntry(127), 0u);
    EXPECT_EQ(GetBlendImageMapEntry(128), 128u);
    EXPECT_EQ(GetBlendImageMapEntry(129), 255u);
    EXPECT_EQ(GetBlendImageMapEntry(255), 255u);
}

} // namespace

namespace {

TEST(MemImgFormats, StaticFormatsOfTheColourTypes) {
    // Formats are static: the same arguments return the same pointer, and a first argument of 4
    // has no format at all.
    const ColorFormat* plain16 = GetMemImgColorFormat(0, 0, 0);
    const ColorFormat* alpha16 = GetMemImgColorFormat(0, 1, 0);
    const ColorFormat* palette32 = GetMemImgColorFormat(1, 1, 1);
    ASSERT_NE(plain16, nullptr);
    EXPECT_EQ(plain16->bitDepth, 16);
    // The red mask is the top five bits of a 16-bit pixel.
    EXPECT_EQ(plain16->redMask, 0xF800u);
    EXPECT_EQ(alpha16->bitDepth, 32);
    EXPECT_EQ(alpha16->alphaMask, 0xFF0000u);
    EXPECT_EQ(palette32->bitDepth, 8);
    EXPECT_EQ(palette32->alphaMask, 0xFF000000u);
    EXPECT_EQ(GetMemImgColorFormat(1, 0, 0), GetMemImgColorFormat(1, 0, 0));
    EXPECT_EQ(GetMemImgColorFormat(2, 1, 1)->redMask, 0xFFu);
    EXPECT_EQ(GetMemImgColorFormat(3, 0, 0)->bytesPerPixel, 2);
    EXPECT_EQ(GetMemImgColorFormat(4, 0, 0), nullptr);
}

TEST(MemImgTransfer, WholeTransferCodesTheRunsPartialDoesNot) {
    ImageRecord record = {};
    ASSERT_EQ(CreateArgbImageRecord(3, 2, &record), 0);
    const uint32_t pixels[] = {0x00000000, 0xFF102030, 0x80405060, 0xFFFFFFFF, 0xFFFFFFFF, 0x00123456};
    // The record is filled row by row through its own pitch, which may be wider than the 12 bytes
    // of pixel data.
    for (int y = 0; y < 2; ++y) std::memcpy(record.pixels + record.pitch * y, pixels + 3 * y, 12);
    MEMIMG image = {};
    ASSERT_EQ(CreateMemImg(&image, 3, 2, -1, 0, 1, 0, 1, 1, nullptr), 0);
    // A transfer of the whole 3 by 2 area copies the ARGB pixels unchanged and rebuilds the run
    // code and the premultiplied copy.
    ASSERT_EQ(TransferImageMemImg(&record, nullptr, &image, 0, 0, 3, 2, 0, 0, 0), 0);
    EXPECT_EQ(std::memcmp(image.pixels, pixels, 12), 0);
    EXPECT_EQ(image.base->runCodeValid, 1);
    EXPECT_EQ(image.base->premultipliedValid, 1);
    // The expected code spans both rows, seven bytes for six pixels.
    const uint8_t code[] = {0x00, 0x40, 0x80, 0xC0, 0x41, 0x00, 0xC0};
    EXPECT_EQ(std::memcmp(image.base->runBuffer, code, sizeof code), 0);
    // A source x of 1 with a width of 2 covers only part of each row, so the run code is left
    // invalid.
    ASSERT_EQ(TransferImageMemImg(&record, nullptr, &image, 1, 0, 2, 2, 0, 0, 0), 0);
    EXPECT_EQ(image.base->runCodeValid, 0);
    // Rectangles that leave an image are refused.
    EXPECT_EQ(TransferImageMemImg(&record, nullptr, &image, 2, 0, 2, 2, 0, 0, 0), -1);
    EXPECT_EQ(TransferImageMemImg(&record, nullptr, &image, 0, 0, 3, 2, 1, 0, 0), -1);
    ReleaseMemImg(&image);

    // Into a 16-bit image: the converter packs the channels.
    MEMIMG image16 = {};
    ASSERT_EQ(CreateMemImg(&image16, 3, 2, -1, 0, 0, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(TransferImageMemImg(&record, nullptr, &image16, 0, 0, 3, 2, 0, 0, 0), 0);
    uint16_t white;
    // Row 1 starts with 0xFFFFFFFF, so its first pixel, one pitch in, packs to 0xFFFF.
    std::memcpy(&white, image16.pixels + image16.base->pitch, 2);
    EXPECT_EQ(white, 0xFFFF);
    MEMIMG copy = {};
    ASSERT_EQ(CreateMemImg(&copy, 3, 2, -1, 0, 0, 0, 0, 0, nullptr), 0);
    // The copy is zeroed so that the check below sees only what CopyMemImg wrote.
    std::memset(copy.pixels, 0, copy.base->pitch * 2);
    // The rectangle is the single white pixel at column 0, row 1. Destination (2, 0) puts it 2
    // pixels of 2 bytes, that is 4 bytes, into the first row of copy.
    V_RECT part = {0, 1, 1, 2};
    EXPECT_GE(CopyMemImg(&copy, &image16, &part, 2, 0), 0);
    std::memcpy(&white, copy.pixels + 4, 2);
    EXPECT_EQ(white, 0xFFFF);
    // At destination x 3 the pixel would fall past copy's 3-pixel width, so CopyMemImg returns -1.
    EXPECT_EQ(CopyMemImg(&copy, &image16, &part, 3, 0), -1);
    ReleaseMemImg(&copy);
    ReleaseMemImg(&image16);
    ReleaseImageRecord(&record);
}

TEST(MemImgTransfer, PaletteImagesTakeThePaletteAndTheEntryCount) {
    ImageRecord record = {};
    ColorFormat format = {};
    SetColorFormatPalette8(&format);
    // Entry 2 of the record's palette gets the bytes 0x08, 0x10 and 0xF8.
    format.palette[2] = {0x08, 0x10, 0xF8, 0};
    ASSERT_EQ(CreateImageRecord(4, 1, &format, &record), 0);
    const uint8_t indices[] = {0, 2, 1, 2};
    std::memcpy(record.pixels, indices, 4);
    MEMIMG image = {};
    ASSERT_EQ(CreateMemImg(&image, 4, 1, -1, 0, 0, 1, 0, 1, nullptr), 0);
    ASSERT_EQ(TransferImageMemImg(&record, nullptr, &image, 0, 0, 4, 1, 0, 0, 1), 0);
    EXPECT_EQ(std::memcmp(image.pixels, indices, 4), 0);
    // The pixels use indices 0 to 2, so the count is 3.
    EXPECT_EQ(image.base->paletteCount, 3);
    uint16_t entry;
    std::memcpy(&entry, image.base->palette + 4, 2);
    // Each entry takes 2 bytes, so index 2 sits at byte 4. The third byte lands in the top bits:
    // 0xF800 | 0x80 | 0x01 = 0xF881. Both halves hold the same value.
    EXPECT_EQ(entry, (0xF8 << 8) | (0x10 << 3) | (0x08 >> 3));
    std::memcpy(&entry, image.base->paletteSecondHalf + 4, 2);
    EXPECT_EQ(entry, (0xF8 << 8) | (0x10 << 3) | (0x08 >> 3));
    EXPECT_EQ(image.base->runBuffer[0], 0x00); // index 0 is the transparent colour

    // Pixels of direct colour take entries holding their colours (the key's colour its index 0),
    // else the lowest entry no other pixel uses; a fill is one entry beside the key's.
    ImageRecord direct = {};
    ASSERT_EQ(CreateArgbImageRecord(4, 1, &direct), 0);
    // The pixels are green, black, green and blue. Black is the key's colour and takes index 0,
    // while green and blue take 1 and 2.
    const uint32_t colours[] = {0xFF00FF00, 0xFF000000, 0xFF00FF00, 0xFF0000FF};
    std::memcpy(direct.pixels, colours, 16);
    auto expectPalette = [&](std::vector<uint8_t> pixels, std::vector<uint16_t> entries) {
        EXPECT_EQ(std::memcmp(image.pixels, pixels.data(), pixels.size()), 0);
        ASSERT_EQ(image.base->paletteCount, static_cast<int>(entries.size()));
        EXPECT_EQ(std::memcmp(image.base->palette, entries.data(), 2 * entries.size()), 0);
    };
    ASSERT_EQ(TransferImageMemImg(&direct, nullptr, &image, 0, 0, 4, 1, 0, 0, 1), 0);
    expectPalette({1, 0, 1, 2}, {0x0000, 0x07E0, 0x001F});
    // This copies source pixel 3, which is blue, to destination x 1. Blue already has entry 2, so
    // the palette does not change.
    ASSERT_EQ(TransferImageMemImg(&direct, nullptr, &image, 3, 0, 1, 1, 1, 0, 1), 0);
    expectPalette({1, 2, 1, 2}, {0x0000, 0x07E0, 0x001F});
    ASSERT_EQ(FillPaletteMemImg(&image, 0xFFFFFF), 0);
    expectPalette({1, 1, 1, 1}, {0x0000, 0xFFFF});
    // A key given as an index stays on the pixels of its colour through a whole write.
    MEMIMG keyed = {};
    // This image has a key of 5.
    ASSERT_EQ(CreateMemImg(&keyed, 4, 1, -1, 5, 0, 1, 0, 1, nullptr), 0);
    const uint16_t green = 0x07E0;
    // Green is written to entry 5 (bytes 10 and 11) and to entry 3 (bytes 6 and 7), so two entries
    // hold it. The expected run code checks that the green pixels follow the key rather than entry
    // 3.
    std::memcpy(keyed.base->palette + 10, &green, 2);
    std::memcpy(keyed.base->palette + 6, &green, 2);
    ASSERT_EQ(TransferImageMemImg(&direct, nullptr, &keyed, 0, 0, 4, 1, 0, 0, 1), 0);
    const uint8_t keyedRuns[] = {0x00, 0x40, 0x00, 0x40, 0xC0};
    EXPECT_EQ(std::memcmp(keyed.base->runBuffer, keyedRuns, sizeof keyedRuns), 0);
    ReleaseMemImg(&keyed);
    // One cell of a sheet filled, or drawn into, with ever new colours: the entry its old colour
    // held is free.
    MEMIMG cell = {}, drawn = {};
    // cell is the 1 by 1 view of pixel 0 of image, and it shares that image's palette.
    MakeMemImgView(&cell, &image, 0, 0, 1, 1);
    ASSERT_EQ(CreateMemImg(&drawn, 1, 1, -1, 0, 0, 0, 0, 0, nullptr), 0);
    const V_RECT one = {0, 0, 1, 1};
    for (uint32_t i = 0; i < 300; ++i) {
        // Every step gives a new colour; for i = 33 the value is 1 << 11 | 1 << 5 | 0x10 = 0x0830.
        // The 24-bit fill colour packs to the same value. Since 300 steps exceed 256 entries, the
        // loop passes only if the entry held by the old colour is reused.
        const uint16_t value = static_cast<uint16_t>((i & 31) << 11 | (i >> 5) << 5 | 0x10);
        std::memcpy(drawn.pixels, &value, 2);
        // Odd steps write from the 16-bit image drawn, and even steps fill.
        ASSERT_EQ(i % 2 ? WriteColoursToPaletteMemImg(&cell, &drawn, &one)
                        : FillPaletteMemImg(&cell, (i & 31) << 19 | (i >> 5) << 10 | 0x80), 0);
        ASSERT_EQ(GetPaletteEntry(image.base, image.pixels[0]), value);
    }
    ReleaseMemImg(&drawn);
    ReleaseMemImg(&cell);
    // Into a full palette a colour that no entry holds takes the nearest entry but the key's,
    // the lowest of equals; the key's colour takes the key.
    MEMIMG wide = {};
    // The image has 257 pixels for 256 entries. Pixel i uses entry i and pixel 256 also uses 5, so
    // the palette is full with no free entry.
    ASSERT_EQ(CreateMemImg(&wide, 257, 1, -1, 0, 0, 1, 0, 0, nullptr), 0);
    std::vector<uint16_t> full(256, 0xFFFF);
    // Entry 0, the key's, is black, entry 200 is 0x0018, and every other entry is white.
    full[0] = 0x0000, full[200] = 0x0018;
    std::memcpy(wide.base->palette, full.data(), 512);
    for (int i = 0; i < 257; ++i) wide.pixels[i] = static_cast<uint8_t>(i == 256 ? 5 : i);
    // Pure blue and 0x080808 are nearer to 0x0018 than to white once the key's black is excluded.
    // Light grey is nearest to white, and entry 1 is the lowest white entry. Black itself takes
    // the key, index 0.
    const uint32_t near[][2] = {{0x0000FF, 200}, {0x080808, 200}, {0xF0F0F0, 1}, {0, 0}};
    for (const auto& [rgb, index] : near) {
        MEMIMG last = {};
        MakeMemImgView(&last, &wide, 256, 0, 1, 1);
        ASSERT_EQ(FillPaletteMemImg(&last, rgb), 0);
        EXPECT_EQ(wide.pixels[256], index) << std::hex << rgb;
        // Putting pixel 256 back on entry 5 keeps every entry in use for the next colour.
        wide.pixels[256] = 5;
        ReleaseMemImg(&last);
    }
    // Between two entries as near as each other (one step of red more, one step of blue more)
    // the lower index is taken, whichever colour it holds.
    for (int redFirst = 0; redFirst < 2; ++redFirst) {
        // 0x808080 packs to red 16, green 32 and blue 16, so each of these entries lies exactly
        // one step away from it.
        const uint16_t redder = 17 << 11 | 32 << 5 | 16, bluer = 16 << 11 | 32 << 5 | 17;
        std::memcpy(wide.base->palette + 2 * 40, redFirst != 0 ? &redder : &bluer, 2);
        std::memcpy(wide.base->palette + 2 * 90, redFirst != 0 ? &bluer : &redder, 2);
        MEMIMG last = {};
        MakeMemImgView(&last, &wide, 256, 0, 1, 1);
        ASSERT_EQ(FillPaletteMemImg(&last, 0x808080), 0);
        EXPECT_EQ(wide.pixels[256], 40) << "red first " << redFirst;
        wide.pixels[256] = 5;
        ReleaseMemImg(&last);
    }
    // Entries 40 and 90 get their white back before the next check.
    std::memcpy(wide.base->palette + 2 * 40, &full[40], 2);
    std::memcpy(wide.base->palette + 2 * 90, &full[90], 2);
    // A draw that leaves an entry unused gives it to its new colour in the same write.
    MEMIMG shown = {};
    // shown matches wide's colours except at pixels 5 and 256, which both become 0x1234.
    ASSERT_EQ(CreateMemImg(&shown, 257, 1, -1, 0, 0, 0, 0, 0, nullptr), 0);
    for (int i = 0; i < 257; ++i) {
        const uint16_t c = i == 5 || i == 256 ? 0x1234 : full[i];
        std::memcpy(shown.pixels + 2 * i, &c, 2);
    }
    const V_RECT all = {0, 0, 257, 1};
    // After this write no pixel is left on entry 5, so the full palette can still give 0x1234 an
    // entry.
    ASSERT_EQ(WriteColoursToPaletteMemImg(&wide, &shown, &all), 0);
    EXPECT_EQ(GetPaletteEntry(wide.base, wide.pixels[256]), 0x1234u);
    ReleaseMemImg(&shown);
    // The key's entry is given away last, and the key with it.
    MEMIMG first = {};
    // Pixel 0 is the only user of entry 0, the key's entry.
    MakeMemImgView(&first, &wide, 0, 0, 1, 1);
    ASSERT_EQ(FillPaletteMemImg(&first, 0x123456), 0);
    // The new colour takes entry 0, and the key is dropped.
    EXPECT_EQ(wide.pixels[0], 0);
    EXPECT_EQ(wide.base->transparentColor, kNoPaletteKey);
    ReleaseMemImg(&first);
    ReleaseMemImg(&wide);
    ReleaseImageRecord(&direct);

    // A write over the full width but not the full height adds to the palette: the other row
    // keeps its colours.
    MEMIMG tall = {};
    ASSERT_EQ(CreateMemImg(&tall, 4, 2, -1, 0, 0, 1, 0, 1, nullptr), 0);
    ImageRecord rows = {};
    ASSERT_EQ(CreateArgbImageRecord(4, 2, &rows), 0);
    const uint32_t both[2][4] = {{0xFF00FF00, 0xFF000000, 0xFF00FF00, 0xFF0000FF},
                                 {0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFF0000FF}};
    for (int y = 0; y < 2; ++y) std::memcpy(rows.pixels + y * rows.pitch, both[y], 16);
    ASSERT_EQ(TransferImageMemImg(&rows, nullptr, &tall, 0, 0, 4, 2, 0, 0, 1), 0);
    const uint32_t strip[4] = {0xFFFFFF00, 0xFFFFFF00, 0xFF00FFFF, 0xFF808080};
    std::memcpy(rows.pixels, strip, 16);
    // A height of 1 writes row 0 only, across all four columns.
    ASSERT_EQ(TransferImageMemImg(&rows, nullptr, &tall, 0, 0, 4, 1, 0, 0, 1), 0);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Each pixel's entry must equal the packed form of the colour it should show: the
            // strip in row 0, and the second row of both in row 1.
            EXPECT_EQ(GetPaletteEntry(tall.base, tall.pixels[y * tall.base->pitch + x]),
                      EncodePaletteEntry(tall.base, (y == 0 ? strip : both[1])[x] & 0xFFFFFF))
                << x << ", " << y;
        }
    }
    ReleaseMemImg(&tall);
    ReleaseImageRecord(&rows);
    ReleaseMemImg(&image);
    ReleaseImageRecord(&record);
}


TEST(MemImgTransfer, SingleChannelImagesTakeTheSourceRedAndScreenDepthImagesExist) {
    ImageRecord argb = {}, xrgb = {};
    ASSERT_EQ(CreateArgbImageRecord(4, 1, &argb), 0);
    ASSERT_EQ(CreateXrgbImageRecord(4, 1, &xrgb), 0);
    const uint32_t pixels[] = {0xFF000000, 0x80FF0000, 0x00400000, 0xFFC81020};
    std::memcpy(argb.pixels, pixels, 16);
    const uint32_t greys[] = {0x00000000, 0x00808080, 0x00F0F0F0, 0x00FFFFFF};
    std::memcpy(xrgb.pixels, greys, 16);
    MEMIMG channel = {};
    ASSERT_EQ(CreateMemImg(&channel, 4, 2, -1, 0, kMemImgChannel8, 0, 0, 0, nullptr), 0);
    // Only the red channel reaches the image, whatever the alpha: 0x80FF0000 gives 0xFF, and
    // 0x00400000 gives 0x40.
    ASSERT_EQ(TransferImageMemImg(&argb, nullptr, &channel, 0, 0, 4, 1, 0, 0, 0), 0);
    // The grey record goes to destination row 1.
    ASSERT_EQ(TransferImageMemImg(&xrgb, nullptr, &channel, 0, 0, 4, 1, 0, 1, 0), 0);
    const uint8_t reds[] = {0x00, 0xFF, 0x40, 0xC8};
    const uint8_t greyReds[] = {0x00, 0x80, 0xF0, 0xFF};
    EXPECT_EQ(std::memcmp(channel.pixels, reds, 4), 0)
        << int(channel.pixels[0]) << " " << int(channel.pixels[1]) << " "
        << int(channel.pixels[2]) << " " << int(channel.pixels[3]);
    EXPECT_EQ(std::memcmp(channel.pixels + channel.base->pitch, greyReds, 4), 0);
    ReleaseMemImg(&channel);
    ReleaseImageRecord(&argb);
    ReleaseImageRecord(&xrgb);

    // A screen-depth image: the view cleared first, pitch chosen, no palette, alpha or work.
    ASSERT_NE(&CreateScreenDepthMemImg, nullptr) << "CreateScreenDepthMemImg is missing";
    MEMIMG screen = {};
    screen.tag = kMemImgTag;
    // The view is tagged beforehand, and this maker still accepts it.
    ASSERT_EQ(CreateScreenDepthMemImg(&screen, 5, 3, kMemImgX8R8G8B8), 0);
    // Five pixels of 4 bytes need 20 bytes, and the pitch chosen is 32.
    EXPECT_EQ(screen.base->pitch, 32);
    EXPECT_EQ(screen.base->colorType, kMemImgX8R8G8B8);
    EXPECT_EQ(screen.base->paletteFlag + screen.base->alphaFlag, 0);
    EXPECT_EQ(screen.base->runBuffer, nullptr);
    ReleaseMemImg(&screen);
}

} // namespace
