// Drawing into a palette image. The kernels draw into plain 16- and 32-bit images only, so the
// front-ends run a draw into a palette image on a plain stand-in that shows the image's colours,
// and the pixels the draw changed are written back through the palette writer: each new colour
// takes the entry that holds it, else a free entry, else the nearest one.
#pragma once

#include <cstdint>
#include <memory>

#include "draw/draw_settings.h"
#include "graphics/graphics_services.h"

inline bool IsPaletteTarget(const MEMIMG* destination) {
    return IsMemImgValid(destination) && destination->base->paletteFlag == 1 &&
           destination->base->palette != nullptr &&
           (destination->base->colorType == kMemImgR5G6B5 ||
            destination->base->colorType == kMemImgX8R8G8B8);
}

// The stand-in of one draw into a palette image: it holds the destination's colours over the
// part the draw may reach only, so that a draw costs what it touches, not the image's size.
struct PaletteStandIn {
    MEMIMG colour;  // the destination's colours, in its colour type, valid over the area
    V_RECT area;    // the part of the destination a draw may reach
    std::unique_ptr<uint8_t[]> pixels;  // the colour image's rows down to the area's bottom
};

// Writes the colours of the palette image's pixels in the rectangle (clipped to both images)
// into the plain image at the same place; false when their colour types differ.
bool ShowPaletteColours(const MEMIMG* image, MEMIMG* plain, const V_RECT& rect);
// Makes the stand-in over the draw area, within the reach when one is given (the rectangle the
// draw's pixels lie in); false when nothing can be drawn (the area misses the destination or the
// reach, or the image cannot be made).
bool BeginPaletteStandIn(const MEMIMG* destination, PaletteStandIn* standIn,
                         const V_RECT* reach = nullptr);
// Writes the changed pixels back into the destination and releases the stand-in.
void EndPaletteStandIn(MEMIMG* destination, PaletteStandIn* standIn);

// Runs draw(target) on the stand-in of the destination, the kernels clipped to its area.
template <class Draw>
void DrawIntoPaletteTarget(MEMIMG* destination, Draw draw, const V_RECT* reach) {
    PaletteStandIn standIn;
    if (!BeginPaletteStandIn(destination, &standIn, reach)) return;
    const V_RECT kept = g_DrawSettings.drawArea;
    g_DrawSettings.drawArea = standIn.area;
    draw(&standIn.colour);
    g_DrawSettings.drawArea = kept;
    EndPaletteStandIn(destination, &standIn);
}

// Runs draw(image) on the destination, or on its stand-in when it is a palette image. The reach,
// when given, holds every pixel the draw may change.
template <class Draw>
void DrawOnTarget(MEMIMG* destination, Draw draw, const V_RECT* reach = nullptr) {
    if (IsPaletteTarget(destination))
        DrawIntoPaletteTarget(destination, draw, reach);
    else
        draw(destination);
}
