// Drawing into a palette image: the stand-in the kernels draw into, and the write-back.
#include "draw/soft_palette_target.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "draw/draw_settings.h"
#include "graphics/graph_handle.h"
#include "softblit/blit_frame.h"

bool ShowPaletteColours(const MEMIMG* image, MEMIMG* plain, const V_RECT& rect) {
    const MemImgBase* base = image->base;
    if (plain->base->colorType != base->colorType || plain->base->paletteFlag != 0 ||
        plain->base->alphaFlag != 0)
        return false;
    V_RECT a = rect;
    const V_RECT inside{0, 0, std::min(image->width, plain->width),
                        std::min(image->height, plain->height)};
    ClipRect(&a, &inside);
    const size_t bytes = base->colorType == kMemImgX8R8G8B8 ? 4 : 2;
    for (int y = a.top; y < a.bottom; ++y) {
        const uint8_t* from = image->pixels + static_cast<size_t>(base->pitch) * y;
        uint8_t* to = plain->pixels + static_cast<size_t>(plain->base->pitch) * y;
        for (int x = a.left; x < a.right; ++x)
            std::memcpy(to + bytes * x, base->palette + bytes * from[x], bytes);
    }
    return true;
}

bool BeginPaletteStandIn(const MEMIMG* destination, PaletteStandIn* standIn,
                         const V_RECT* reach) {
    *standIn = PaletteStandIn{};
    softblit::DrawBounds bounds;
    if (!softblit::GetDrawBounds(destination, &bounds)) return false;
    V_RECT& a = standIn->area;
    a = {static_cast<int32_t>(bounds.left), static_cast<int32_t>(bounds.top),
         static_cast<int32_t>(bounds.right), static_cast<int32_t>(bounds.bottom)};
    if (reach != nullptr) ClipRect(&a, reach);
    if (a.right <= a.left || a.bottom <= a.top) return false;
    // The image has the destination's size, but only its rows down to the area are held, and
    // only the area is shown: the kernels draw within the area alone.
    const MemImgBase* base = destination->base;
    const size_t bytes = base->colorType == kMemImgX8R8G8B8 ? 4 : 2;
    const size_t pitch = bytes * static_cast<size_t>(destination->width);
    standIn->pixels.reset(new (std::nothrow) uint8_t[pitch * static_cast<size_t>(a.bottom)]);
    if (standIn->pixels == nullptr ||
        CreateMemImg(&standIn->colour, destination->width, destination->height,
                     static_cast<int>(pitch), 0, base->colorType, 0, 0, 0,
                     standIn->pixels.get()) != 0)
        return false;
    // Only the reachable part is shown and written back: the kernels clip to it.
    if (ShowPaletteColours(destination, &standIn->colour, standIn->area)) return true;
    ReleaseMemImg(&standIn->colour);
    return false;
}

void EndPaletteStandIn(MEMIMG* destination, PaletteStandIn* standIn) {
    MemImgBase* base = destination->base;
    const uint32_t key = base->transparentColor;
    WriteColoursToPaletteMemImg(destination, &standIn->colour, &standIn->area);
    ReleaseMemImg(&standIn->colour);
    // The draw target's key is its graph's transparent colour: pixels drawn in that colour are
    // transparent, as after a load.
    GraphRecord* target = GetGraphRecord(g_DrawSettings.drawTarget);
    if (target != nullptr && target->image != nullptr && target->view.base == base &&
        (key != base->transparentColor || key >= 256))
        SetMemImgPaletteKey(&target->view, target->image->transparentColor);
    UpdateMemImgRunCode(destination, base->width, base->height);
}
