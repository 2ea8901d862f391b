// The key of a drawable (or movie) graph without alpha on the device. Its texture is a render
// target with no key in its alpha, so its pixels are read back and a texture with alpha is made
// from them: alpha 0 where the colour is the transparent colour and 255 elsewhere, as the
// alpha-test texture of a loaded graph holds. As a blend graph it gives the weights; drawn with
// the transparent flag, its colours with that alpha stand in for the render target. Each is made
// again before each draw, since the graph's pixels can change between draws (drawn into, a new
// movie frame).
#include <cstring>

#include "draw/draw_flags.h"
#include "draw/draw_settings.h"
#include "draw/vertex_batch.h"
#include "graphics/blend_mode.h"
#include "graphics/device.h"
#include "graphics/graph_handle.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"

namespace {

struct KeyTexture {
    V_IDirect3DTexture9* texture;
    V_IDirect3DSurface9* copy;  // system-memory copy of the render target
    V_UINT width, height;
    V_D3DFORMAT copyFormat;
};
KeyTexture g_Key;        // a blend graph's weights
KeyTexture g_SourceKey;  // a drawn graph's colours and key

template <typename T>
void Release(T** object) {
    if (*object != nullptr) (*object)->Release();
    *object = nullptr;
}

// The colour bits of a pixel in the format.
uint32_t ColourMask(const ColorFormat& f) {
    return f.redMask | f.greenMask | f.blueMask;
}

uint32_t ReadPixel(const uint8_t* at, int bytes) {
    uint32_t pixel = 0;
    std::memcpy(&pixel, at, static_cast<size_t>(bytes));
    return pixel;
}

void ReleaseKey(KeyTexture& key) {
    // A device that was given the texture keeps it as long as it needs it.
    Release(&key.copy);
    Release(&key.texture);
    key = KeyTexture{};
}

bool MakeObjects(KeyTexture& key, V_IDirect3DDevice9* device, const V_D3DSURFACE_DESC& desc) {
    if (key.texture != nullptr && key.width == desc.Width && key.height == desc.Height &&
        key.copyFormat == desc.Format)
        return true;
    ReleaseKey(key);
    const V_D3DFORMAT alphaFormat = g_GraphicsDevice.textureFormats.formats[kTexture32Alpha];
    if (V_FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                     V_D3DPOOL_SYSTEMMEM, &key.copy, nullptr)) ||
        V_FAILED(device->CreateTexture(desc.Width, desc.Height, 1, 0, alphaFormat,
                                       V_D3DPOOL_MANAGED, &key.texture, nullptr)) ||
        key.copy == nullptr || key.texture == nullptr) {
        ReleaseKey(key);
        return false;
    }
    key.width = desc.Width;
    key.height = desc.Height;
    key.copyFormat = desc.Format;
    return true;
}

// Reads the render target back into the key's system-memory copy.
bool ReadBack(KeyTexture& key, const TexturePiece& piece) {
    V_IDirect3DDevice9* device = GetDevice();
    if (device == nullptr || piece.surface == nullptr) return false;
    // Pending vertices may draw into the graph or read the key texture as it is now.
    FlushPendingVertices();
    V_D3DSURFACE_DESC desc{};
    piece.surface->GetDesc(&desc);
    auto read = [&] {
        return MakeObjects(key, device, desc) &&
               !V_FAILED(device->GetRenderTargetData(piece.surface, key.copy));
    };
    if (read()) return true;
    // Objects the read-back refuses are made again once.
    ReleaseKey(key);
    return read();
}

// A channel of the pixel carried to a channel of the given width and shift, full scale kept full
// (as the device reads a texel of fewer bits).
uint32_t Channel(uint32_t pixel, uint32_t mask, int shift, int width, int toShift, int toWidth) {
    if (width == 0 || toWidth == 0) return 0;
    const uint32_t from = (1u << width) - 1, to = (1u << toWidth) - 1;
    const uint32_t v = (pixel & mask) >> shift;
    return (v * to * 2 + from) / (2 * from) << toShift;
}

// Writes the copied pixels' key into the key texture's alpha: with colours, each pixel's colour
// beside it; else white (the weights of a blend graph).
bool FillKeyTexture(KeyTexture& key, uint32_t transparentColor, bool colours) {
    const ColorFormat* from = GetD3DFormatColorFormat(key.copyFormat);
    V_D3DSURFACE_DESC keyDesc{};
    key.texture->GetLevelDesc(0, &keyDesc);
    const ColorFormat* to = GetD3DFormatColorFormat(keyDesc.Format);
    if (from == nullptr || to == nullptr || to->alphaMask == 0) return false;
    V_D3DLOCKED_RECT source{}, target{};
    if (V_FAILED(key.copy->LockRect(&source, nullptr, V_D3DLOCK_READONLY))) return false;
    if (V_FAILED(key.texture->LockRect(0, &target, nullptr, 0))) {
        key.copy->UnlockRect();
        return false;
    }
    const uint32_t mask = ColourMask(*from);
    // The transparent colour as the pixels hold it, each channel cut to its width.
    const uint32_t keyed = EncodePixel(from, (transparentColor >> 16) & 0xFF,
                                       (transparentColor >> 8) & 0xFF, transparentColor & 0xFF, 0) &
                           mask;
    const int inBytes = from->bytesPerPixel, outBytes = to->bytesPerPixel;
    for (V_UINT y = 0; y < key.height; ++y) {
        const uint8_t* in = static_cast<const uint8_t*>(source.pBits) + source.Pitch * y;
        uint8_t* out = static_cast<uint8_t*>(target.pBits) + target.Pitch * y;
        for (V_UINT x = 0; x < key.width; ++x) {
            const uint32_t pixel = ReadPixel(in + inBytes * x, inBytes);
            uint32_t texel = ColourMask(*to);
            if (colours)
                texel = Channel(pixel, from->redMask, from->redShift, from->redWidth, to->redShift,
                                to->redWidth) |
                        Channel(pixel, from->greenMask, from->greenShift, from->greenWidth,
                                to->greenShift, to->greenWidth) |
                        Channel(pixel, from->blueMask, from->blueShift, from->blueWidth,
                                to->blueShift, to->blueWidth);
            if ((pixel & mask) != keyed) texel |= to->alphaMask;
            std::memcpy(out + outBytes * x, &texel, static_cast<size_t>(outBytes));
        }
    }
    key.texture->UnlockRect(0);
    key.copy->UnlockRect();
    return true;
}

}  // namespace

bool NeedsBlendKeyTexture(const SharedImage* image) {
    const DrawSettings& s = g_DrawSettings;
    return image->desc.textureMode != 0 && image->desc.drawable && !image->desc.alphaChannel &&
           s.alphaTest && !s.noColorKey;
}

V_IDirect3DTexture9* UpdateBlendKeyTexture(const TexturePiece& piece, uint32_t transparentColor) {
    if (!ReadBack(g_Key, piece) || !FillKeyTexture(g_Key, transparentColor, false)) return nullptr;
    return g_Key.texture;
}

void ReleaseBlendKeyTexture() { ReleaseKey(g_Key); }

bool NeedsSourceKeyTexture(const SharedImage* image, uint32_t flags) {
    // The software keys every graph without alpha drawn with the flag; so does the device.
    return (flags & kDrawTransparent) && image->desc.textureMode != 0 && image->desc.drawable &&
           !image->desc.alphaChannel;
}

V_IDirect3DTexture9* UpdateSourceKeyTexture(const TexturePiece& piece, uint32_t transparentColor) {
    if (!ReadBack(g_SourceKey, piece) || !FillKeyTexture(g_SourceKey, transparentColor, true))
        return nullptr;
    return g_SourceKey.texture;
}

void ReleaseSourceKeyTexture() { ReleaseKey(g_SourceKey); }
