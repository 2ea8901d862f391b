// Images of the two colour types side by side. A graph made at another creation depth than the
// screen's holds pixels of the other type, and the kernels draw only between images of one type:
// a draw from such a graph goes through a copy of it in the destination's type, and a colour
// given in the screen's format is put in the destination's.
#pragma once

#include <cstdint>

#include "graphics/graphics_services.h"

// The source as the destination's colour type: the source itself when the types agree (or are
// not both 16- or 32-bit), else a converted copy (palette, alpha and key kept), held until the
// object ends.
class SourceInTypeOf {
public:
    SourceInTypeOf(const MEMIMG* destination, const MEMIMG* source);
    ~SourceInTypeOf();
    SourceInTypeOf(const SourceInTypeOf&) = delete;
    SourceInTypeOf& operator=(const SourceInTypeOf&) = delete;
    const MEMIMG* get() const { return source_; }

private:
    MEMIMG copy_{};
    const MEMIMG* source_;
};

// A pixel (with its alpha byte when alpha) of one direct colour type in the other: channels
// narrowed by truncation, widened to full scale (as a texel of fewer bits is read).
uint32_t ConvertPixelType(uint32_t pixel, int fromType, int toType, int alpha);
// A colour in the screen's format as an image of the type holds it.
uint32_t ScreenColourInType(uint32_t colour, int type);
// The same for the destination's type (unchanged for an image that is not 16- or 32-bit).
uint32_t ScreenColourFor(const MEMIMG* destination, uint32_t colour);
