// Images with alpha written into graphs without an alpha channel (internal).
#pragma once

#include <cstdint>

#include "graphics/graphics.h"

// A graph without an alpha channel keeps one bit of an image's alpha, as its transparent colour:
// with the colour key, pixels under half alpha take that colour (0xRRGGBB) and are then keyed as
// every pixel of it is; the others, and every pixel without the key, keep their own colour.
// The rectangle of the image, with the alpha image's red as its alpha when one is given (pixels
// beyond the alpha image opaque), becomes a new X8R8G8B8 record of the rectangle's size, which
// the caller releases. -1 when the image cannot be read or the record cannot be allocated.
int KeyImageAlpha(const ImageRecord* image, const ImageRecord* alphaImage, const V_RECT* rect,
                  int colorKey, uint32_t transparentRgb, ImageRecord* keyed);
