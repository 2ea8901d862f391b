// Images with alpha written into graphs without an alpha channel.
#include "graphics/image_alpha_key.h"

#include <cstring>

#include "graphics/graphics_services.h"
#include "graphics/image_dxt.h"

int KeyImageAlpha(const ImageRecord* image, const ImageRecord* alphaImage, const V_RECT* rect,
                  int colorKey, uint32_t transparentRgb, ImageRecord* keyed) {
    *keyed = {};
    // Right and bottom are exclusive, so an empty or inverted rectangle returns -1 with the keyed
    // record left zeroed.
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    if (width <= 0 || height <= 0) return -1;
    ImageRecord decoded{};
    const ImageRecord* plain = PlainImageRecord(image, &decoded);
    int result = -1;
    // The rectangle is converted to A8R8G8B8 at keyed's origin, so keyed row y holds source row
    // rect->top + y.
    if (plain != nullptr && CreateArgbImageRecord(width, height, keyed) == 0 &&
        ConvertPixelFormatRect(keyed->pixels, keyed->pitch, &keyed->format, plain->pixels,
                               plain->pitch, &plain->format, nullptr, 0, nullptr, 0, 0, rect, 0, 0,
                               0, 0, 0, 0, 0, 0) >= 0) {
        for (int y = 0; y < height; ++y) {
            uint8_t* row = keyed->pixels + static_cast<size_t>(keyed->pitch) * y;
            const int sourceY = rect->top + y;
            for (int x = 0; x < width; ++x) {
                uint32_t value;
                std::memcpy(&value, row + 4 * x, 4);
                const int sourceX = rect->left + x;
                uint32_t alpha = value >> 24;
                // The alpha image's red channel replaces the pixel's own alpha; positions beyond
                // the alpha image count as opaque (255).
                if (alphaImage != nullptr)
                    alpha = sourceX < alphaImage->width && sourceY < alphaImage->height
                                ? GetImagePixelArgb(alphaImage, sourceX, sourceY) >> 16 & 0xFF
                                : 255;
                // Alpha 127 takes the transparent colour while 128 keeps its own; the alpha byte
                // is set to 0xFF either way.
                value =
                    0xFF000000u | ((colorKey && alpha < 128 ? transparentRgb : value) & 0xFFFFFF);
                std::memcpy(row + 4 * x, &value, 4);
            }
        }
        // The block keeps its bytes, but its format is relabelled X8R8G8B8.
        SetColorFormatX8R8G8B8(&keyed->format);
        result = 0;
    }
    // On failure the partial record is freed, so the caller never owns a block.
    if (result != 0 && keyed->pixels != nullptr) ReleaseImageRecord(keyed);
    if (decoded.pixels != nullptr) ReleaseImageRecord(&decoded);
    return result;
}
