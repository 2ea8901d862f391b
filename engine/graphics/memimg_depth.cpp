// Converted copies of software images of the other colour type.
#include "graphics/memimg_depth.h"

#include <cstring>

#include "graphics/device.h"

namespace {

bool Direct(int type) { return type == kMemImgR5G6B5 || type == kMemImgX8R8G8B8; }

// The screen's type follows its bit depth: 32 bits gives X8R8G8B8, and any other depth gives
// R5G6B5.
int ScreenType() { return GetColorBitDepth() == 32 ? kMemImgX8R8G8B8 : kMemImgR5G6B5; }

// Scales a channel from 0..maximum to 0..255, rounded to nearest. For example, 16 of 31 gives
// (8160 + 31) / 62 = 132, and 31 gives 255.
uint32_t Widen(uint32_t value, uint32_t maximum) { return (value * 510 + maximum) / (2 * maximum); }

// Copies the first `bytes` bytes of a pixel or entry into a zeroed word, so any byte not read
// stays 0.
uint32_t Read(const uint8_t* at, int bytes) {
    uint32_t value = 0;
    std::memcpy(&value, at, static_cast<size_t>(bytes));
    return value;
}

void Write(uint8_t* at, int bytes, uint32_t value) {
    std::memcpy(at, &value, static_cast<size_t>(bytes));
}

}  // namespace

// Equal types return the pixel untouched. Any fromType other than R5G6B5 is read as 32-bit
// X8R8G8B8.
uint32_t ConvertPixelType(uint32_t pixel, int fromType, int toType, int alpha) {
    if (fromType == toType) return pixel;
    if (fromType == kMemImgR5G6B5) {  // 16 colour bits, the alpha byte above them
        // Without alpha the result is opaque, with alpha 0xFF. With alpha, the byte is taken from
        // bits 16-23 and moved to the top byte.
        const uint32_t a = alpha ? (pixel >> 16) & 0xFF : 0xFF;
        return a << 24 | Widen(pixel >> 11 & 31, 31) << 16 | Widen(pixel >> 5 & 63, 63) << 8 |
               Widen(pixel & 31, 31);
    }
    // Each channel keeps its top bits, so 0xFFFFFF gives 0xF800 | 0x7E0 | 0x1F = 0xFFFF. The alpha
    // byte moves from bits 24-31 to bits 16-23, above the 16 colour bits.
    const uint32_t colour = (pixel >> 8 & 0xF800) | (pixel >> 5 & 0x7E0) | (pixel >> 3 & 0x1F);
    return alpha ? (pixel >> 24) << 16 | colour : colour;
}

uint32_t ScreenColourInType(uint32_t colour, int type) {
    const int screen = ScreenType();
    // A type that is not 16- or 32-bit direct colour has nothing to convert, and the screen's own
    // type needs no change.
    if (!Direct(type) || type == screen) return colour;
    return ConvertPixelType(colour, screen, type, 0);
}

uint32_t ScreenColourFor(const MEMIMG* destination, uint32_t colour) {
    if (!IsMemImgValid(destination)) return colour;
    return ScreenColourInType(colour, destination->base->colorType);
}

SourceInTypeOf::SourceInTypeOf(const MEMIMG* destination, const MEMIMG* source)
    : source_(source) {
    if (!IsMemImgValid(destination) || !IsMemImgValid(source)) return;
    const MemImgBase* from = source->base;
    const int type = destination->base->colorType, fromType = from->colorType;
    // Every early return leaves get() giving the source itself.
    if (type == fromType || !Direct(type) || !Direct(fromType)) return;
    const int palette = from->paletteFlag, alpha = from->alphaFlag;
    if (palette && from->palette == nullptr) return;
    // A palette image's key is an index and stays as it is. A direct image's key is a colour and
    // is converted like its pixels.
    const uint32_t key =
        palette ? from->transparentColor : ConvertPixelType(from->transparentColor, fromType, type, alpha);
    // If the copy cannot be made, the source is used as it is.
    if (CreateMemImg(&copy_, source->width, source->height, -1, key, type, palette, alpha, 0,
                     nullptr) != 0)
        return;
    MemImgBase* to = copy_.base;
    const int inBytes = GetMemImgBytesPerPixel(from), outBytes = GetMemImgBytesPerPixel(to);
    if (palette) {
        // The indices as they are; each entry in the other type.
        const int entryIn = fromType == kMemImgX8R8G8B8 ? 4 : 2, entryOut = 6 - entryIn;
        for (int i = 0; i < 256; ++i)
            Write(to->palette + entryOut * i, entryOut,
                  ConvertPixelType(Read(from->palette + entryIn * i, entryIn), fromType, type, 0) &
                      (entryOut == 4 ? 0x00FFFFFFu : 0xFFFFu));
        std::memcpy(to->paletteSecondHalf, to->palette, 1024);
        to->paletteCount = from->paletteCount;
    }
    for (int y = 0; y < source->height; ++y) {
        const uint8_t* in = source->pixels + static_cast<size_t>(from->pitch) * y;
        uint8_t* out = copy_.pixels + static_cast<size_t>(to->pitch) * y;
        if (palette) {
            // Indices take one byte each, so a row copies width bytes unchanged. The converted
            // palette gives them their colours.
            std::memcpy(out, in, static_cast<size_t>(source->width));
            continue;
        }
        for (int x = 0; x < source->width; ++x)
            Write(out + outBytes * x, outBytes,
                  ConvertPixelType(Read(in + inBytes * x, inBytes), fromType, type, alpha));
    }
    // Only a finished copy is handed out.
    source_ = &copy_;
}

SourceInTypeOf::~SourceInTypeOf() {
    // Only the copy is released here; the source is never released.
    if (IsMemImgValid(&copy_)) ReleaseMemImg(&copy_);
}
