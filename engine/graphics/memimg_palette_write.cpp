// Colours written into a palette image: each colour takes the entry that holds it, else a free
// entry made to hold it, else the nearest entry. An entry is free when no pixel of the image
// (every view of its base) uses it once the written pixels are gone. The transparent index keeps
// its colour while a pixel uses it, so that the pixels of that colour stay transparent.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "graphics/graphics.h"
#include "graphics/graphics_services.h"

namespace {

class PaletteWriter {
public:
    // Counts the uses of every entry by the base's pixels (when asked: the entry that holds a
    // colour needs no count).
    explicit PaletteWriter(MemImgBase* base, bool count = true)
        : base_(base), wide_(base->colorType == kMemImgX8R8G8B8),
          key_(base->transparentColor < 256 ? static_cast<int>(base->transparentColor) : -1) {
        for (int i = 0; i < 256; ++i) entries_[i] = GetPaletteEntry(base, i), uses_[i] = 0;
        for (int y = 0; y < base->height && count; ++y) {
            const uint8_t* row = base->pixels + static_cast<size_t>(base->pitch) * y;
            for (int x = 0; x < base->width; ++x) ++uses_[row[x]];
        }
    }
    // A pixel that is about to be written no longer holds its entry.
    void Release(uint8_t index) { --uses_[index]; }

    // The entry that holds the colour already (the transparent one first), or -1.
    int Holding(uint32_t rgb) const {
        const uint32_t value = EncodePaletteEntry(base_, rgb);
        int index = key_ >= 0 && entries_[key_] == value ? key_ : -1;
        for (int i = 0; i < 256 && index < 0; ++i)
            if (entries_[i] == value) index = i;
        return index;
    }

    uint8_t IndexOf(uint32_t rgb) {
        const uint32_t value = EncodePaletteEntry(base_, rgb);
        auto found = chosen_.find(value);
        if (found != chosen_.end()) return Use(found->second);
        int index = Holding(rgb);
        if (index < 0) index = TakeFree(value);
        if (index < 0) index = Nearest(value);
        chosen_.emplace(value, static_cast<uint8_t>(index));
        return Use(index);
    }

    void Store() {
        const size_t size = wide_ ? 4 : 2;
        int count = 0;
        for (int i = 0; i < 256; ++i) {
            std::memcpy(base_->palette + size * i, &entries_[i], size);
            if (uses_[i] > 0 || i == key_) count = i + 1;
        }
        std::memcpy(base_->paletteSecondHalf, base_->palette, wide_ ? 1024 : 512);
        base_->paletteCount = count;
        if (key_ < 0 && base_->transparentColor < 256) base_->transparentColor = kNoPaletteKey;
    }

private:
    uint8_t Use(int index) {
        ++uses_[index];
        return static_cast<uint8_t>(index);
    }
    // The lowest free entry, the transparent one last: given away, it names no pixel any more.
    int TakeFree(uint32_t value) {
        int index = -1;
        for (int i = 0; i < 256 && index < 0; ++i)
            if (uses_[i] <= 0 && i != key_) index = i;
        if (index < 0 && key_ >= 0 && uses_[key_] <= 0) index = key_, key_ = -1;
        if (index >= 0) entries_[index] = value;
        return index;
    }
    uint32_t Decode(uint32_t value) const {
        return wide_ ? value & 0xFFFFFF
                     : (value & 0xF800) << 8 | (value & 0x07E0) << 5 | (value & 0x001F) << 3;
    }
    // The nearest entry but the transparent one, the lowest index winning a tie.
    int Nearest(uint32_t value) const {
        const uint32_t want = Decode(value);
        int best = key_ == 0 ? 1 : 0, bestDistance = 0x7FFFFFFF;
        for (int i = 0; i < 256; ++i) {
            if (i == key_) continue;
            const uint32_t have = Decode(entries_[i]);
            int distance = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const int d = static_cast<int>((want >> shift) & 0xFF) -
                              static_cast<int>((have >> shift) & 0xFF);
                distance += d * d;
            }
            if (distance < bestDistance) bestDistance = distance, best = i;
        }
        return best;
    }

    MemImgBase* base_;
    bool wide_;
    int key_;  // the transparent index, -1 for none
    uint32_t entries_[256];
    int32_t uses_[256];
    std::unordered_map<uint32_t, uint8_t> chosen_;  // colours placed by this write
};

bool Writable(const MEMIMG* view) {
    return IsMemImgValid(view) && view->base->paletteFlag == 1 && view->base->palette != nullptr &&
           (view->base->colorType == kMemImgR5G6B5 || view->base->colorType == kMemImgX8R8G8B8);
}

uint8_t* RowOf(const MEMIMG* view, int y) {
    return view->pixels + static_cast<size_t>(view->base->pitch) * y;
}

}  // namespace

int TransferImageToPaletteMemImg(const ImageRecord* image, const V_RECT* rect, MEMIMG* destination,
                                 int x, int y) {
    if (!Writable(destination)) return -1;
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    if (width <= 0 || height <= 0) return -1;
    PaletteWriter writer(destination->base);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            writer.Release(RowOf(destination, y + row)[x + column]);
    for (int row = 0; row < height; ++row) {
        uint8_t* to = RowOf(destination, y + row) + x;
        for (int column = 0; column < width; ++column)
            to[column] = writer.IndexOf(
                GetImagePixelArgb(image, rect->left + column, rect->top + row) & 0xFFFFFF);
    }
    writer.Store();
    return 0;
}

int FillPaletteMemImg(MEMIMG* image, uint32_t rgb) {
    if (!Writable(image)) return -1;
    PaletteWriter writer(image->base);
    for (int row = 0; row < image->height; ++row)
        for (int column = 0; column < image->width; ++column)
            writer.Release(RowOf(image, row)[column]);
    FillMemImgRect(image, nullptr, writer.IndexOf(rgb & 0xFFFFFF));
    writer.Store();
    return 0;
}

int WriteColoursToPaletteMemImg(MEMIMG* destination, const MEMIMG* colours, const V_RECT* area) {
    if (!Writable(destination) || !IsMemImgValid(colours) ||
        colours->base->colorType != destination->base->colorType ||
        colours->base->paletteFlag != 0 || colours->base->alphaFlag != 0)
        return -1;
    const MemImgBase* base = destination->base;
    const bool wide = base->colorType == kMemImgX8R8G8B8;
    const int bytes = wide ? 4 : 2;
    const uint32_t mask = wide ? 0xFFFFFFu : 0xFFFFu;
    auto colourAt = [&](int x, int y) {
        uint32_t value = 0;
        std::memcpy(&value, colours->pixels + static_cast<size_t>(colours->base->pitch) * y +
                                static_cast<size_t>(bytes) * x, bytes);
        return value & mask;
    };
    auto changed = [&](int x, int y) {
        return colourAt(x, y) != (GetPaletteEntry(base, RowOf(destination, y)[x]) & mask);
    };
    V_RECT a = *area;
    const V_RECT inside{0, 0, std::min(destination->width, colours->width),
                        std::min(destination->height, colours->height)};
    ClipRect(&a, &inside);
    auto rgbAt = [&](int x, int y) {
        const uint32_t value = colourAt(x, y);
        return wide ? value : (value & 0xF800) << 8 | (value & 0x07E0) << 5 | (value & 0x001F) << 3;
    };
    // When an entry holds every new colour, no entry changes and no use needs counting: the
    // pixels take those entries, and the write costs the pixels it looks at.
    std::unordered_map<uint32_t, int> held;
    bool allHeld = true;
    {
        const PaletteWriter look(destination->base, false);
        for (int y = a.top; y < a.bottom && allHeld; ++y)
            for (int x = a.left; x < a.right && allHeld; ++x)
                if (changed(x, y)) {
                    const uint32_t rgb = rgbAt(x, y);
                    auto found = held.find(rgb);
                    if (found == held.end()) found = held.emplace(rgb, look.Holding(rgb)).first;
                    allHeld = found->second >= 0;
                }
    }
    if (allHeld) {
        int highest = -1;
        for (int y = a.top; y < a.bottom; ++y)
            for (int x = a.left; x < a.right; ++x)
                if (changed(x, y)) {
                    const int index = held[rgbAt(x, y)];
                    RowOf(destination, y)[x] = static_cast<uint8_t>(index);
                    highest = std::max(highest, index);
                }
        destination->base->paletteCount = std::max(destination->base->paletteCount, highest + 1);
        return 0;
    }
    PaletteWriter writer(destination->base);
    for (int y = a.top; y < a.bottom; ++y)
        for (int x = a.left; x < a.right; ++x)
            if (changed(x, y)) writer.Release(RowOf(destination, y)[x]);
    // The entries change only when stored, so this walk finds the pixels found above.
    for (int y = a.top; y < a.bottom; ++y)
        for (int x = a.left; x < a.right; ++x)
            if (changed(x, y)) RowOf(destination, y)[x] = writer.IndexOf(rgbAt(x, y));
    writer.Store();
    return 0;
}
