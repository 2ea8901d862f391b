// The mask screen: its byte buffer, its software image or device textures, and the switch that
// sends drawing to it.
#include <algorithm>
#include <cstring>

#include "core/core.h"
#include "draw/draw_settings.h"
#include "draw/mask.h"
#include "draw/vertex_batch.h"
#include "graphics/device.h"
#include "graphics/device_format_masks.h"
#include "graphics/graph_handle.h"
#include "graphics/graphics_services.h"
#include "graphics/render_state.h"
#include "graphics/screen.h"
#include "graphics/screen_env.h"

// The single mask screen state, read by the masked-draw bracket and by DrawMasked's test of
// active.
MaskScreen g_MaskScreen;

namespace {

// Nulls the pointer even when it was already null, so releasing twice does nothing more.
template <typename T>
void ReleaseObject(T** object) {
    if (*object != nullptr) (*object)->Release();
    *object = nullptr;
}

// The kept bytes have one owner at a time; this frees them before a new keep, and at the end of
// the mask screen.
void FreeKeptBuffer() {
    MaskScreen& m = g_MaskScreen;
    if (m.keptBuffer != nullptr) FreeMemory(m.keptBuffer);
    m.keptBuffer = nullptr;
}

// Smallest power of two not below value: 800 gives 1024, 1024 gives 1024, and any value of 1 or
// less gives 1.
int PowerOfTwoNotBelow(int value) {
    int size = 1;
    while (size < value) size <<= 1;
    return size;
}

// Linear search of the format table; an unlisted format gives null, which callers treat as having
// no alpha.
const DeviceFormatMasks* FindFormatMasks(V_D3DFORMAT format) {
    for (const DeviceFormatMasks& row : kDeviceFormatMasks)
        if (row.format == static_cast<int>(format)) return &row;
    return nullptr;
}

// Writes one rectangle of the mask buffer into the image texture's alpha.
void UploadMaskRect(const V_RECT& rect) {
    MaskScreen& m = g_MaskScreen;
    // Without an image texture (the software path) or with a format that has no alpha bits,
    // nothing is uploaded.
    if (m.imageTexture == nullptr) return;
    V_D3DSURFACE_DESC desc{};
    m.imageTexture->GetLevelDesc(0, &desc);
    const DeviceFormatMasks* masks = FindFormatMasks(desc.Format);
    if (masks == nullptr || masks->alpha == 0) return;
    // Pixels are written as 2 bytes when the format has 16 bits and as 4 bytes otherwise.
    int bytes = masks->bits / 8;
    V_D3DLOCKED_RECT locked{};
    if (V_FAILED(m.imageTexture->LockRect(0, &locked, &rect, 0)) || locked.pBits == nullptr)
        return;
    for (int y = rect.top; y < rect.bottom; ++y) {
        // The locked bits start at the rectangle's top-left, so output rows count from rect.top
        // while the buffer is read at screen coordinates.
        auto* out = static_cast<uint8_t*>(locked.pBits) + (y - rect.top) * locked.Pitch;
        const uint8_t* in = m.buffer + static_cast<size_t>(y) * m.pitch + rect.left;
        for (int x = rect.left; x < rect.right; ++x, out += bytes) {
            // A non-zero mask byte sets every alpha bit of the format and a zero byte sets none;
            // colour bits are always written as 0.
            uint32_t value = *in++ != 0 ? masks->alpha : 0;
            if (bytes == 2) {
                uint16_t v16 = static_cast<uint16_t>(value);
                std::memcpy(out, &v16, 2);
            } else {
                std::memcpy(out, &value, 4);
            }
        }
    }
    m.imageTexture->UnlockRect(0);
}

// Makes only the objects that are missing, so it can run again after a release. Both textures are
// the screen size rounded up to powers of two: 800×600 gives 1024×1024.
void CreateDeviceObjects(int width, int height) {
    MaskScreen& m = g_MaskScreen;
    const TextureFormatTable& formats = g_GraphicsDevice.textureFormats;
    V_D3DFORMAT colourFormat = formats.formats[kTextureTargetScreen];
    V_D3DFORMAT alphaFormat = formats.formats[kTextureAlphaTestScreen];
    // Without a usable texture format the program ends through GraphicsFatalExit with a message.
    if (colourFormat == 0)
        GraphicsFatalExit("マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
    if (alphaFormat == 0)
        GraphicsFatalExit(
            "マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
    m.textureWidth = PowerOfTwoNotBelow(width);
    m.textureHeight = PowerOfTwoNotBelow(height);
    V_IDirect3DDevice9* device = GetDevice();
    if (m.imageTexture == nullptr) {
        if (V_FAILED(device->CreateTexture(static_cast<V_UINT>(m.textureWidth),
                                           static_cast<V_UINT>(m.textureHeight), 1, 0,
                                           alphaFormat, V_D3DPOOL_MANAGED, &m.imageTexture,
                                           nullptr)) ||
            m.imageTexture == nullptr)
            GraphicsFatalExit("マスク用イメージテクスチャの作成に失敗しました");
        const DeviceFormatMasks* masks = FindFormatMasks(alphaFormat);
        int bytes = masks != nullptr ? masks->bits / 8 : 4;
        V_D3DLOCKED_RECT locked{};
        if (V_SUCCEEDED(m.imageTexture->LockRect(0, &locked, nullptr, 0)) &&
            locked.pBits != nullptr) {
            auto* row = static_cast<uint8_t*>(locked.pBits);
            // Only the screen-sized part of each row is cleared before the buffer's mask is
            // uploaded over it.
            for (int y = 0; y < height; ++y, row += locked.Pitch)
                std::memset(row, 0, static_cast<size_t>(width) * static_cast<size_t>(bytes));
            m.imageTexture->UnlockRect(0);
        }
        // A new texture (after a device re-creation) takes the mask the buffer holds.
        UploadMaskRect(V_RECT{0, 0, width, height});
    }
    if (m.screenTexture == nullptr) {
        if (V_FAILED(device->CreateTexture(static_cast<V_UINT>(m.textureWidth),
                                           static_cast<V_UINT>(m.textureHeight), 1,
                                           V_D3DUSAGE_RENDERTARGET, colourFormat,
                                           V_D3DPOOL_DEFAULT, &m.screenTexture, nullptr)) ||
            m.screenTexture == nullptr)
            GraphicsFatalExit("マスク用スクリーンテクスチャの作成に失敗しました");
    }
    // Level 0 of the render-target texture is fetched once and held until the release.
    if (m.screenSurface == nullptr) m.screenTexture->GetSurfaceLevel(0, &m.screenSurface);
}

void ReleaseAlphaSurface() {
    MaskScreen& m = g_MaskScreen;
    // A surface made later may take the freed one's address: the render-target cache forgets it.
    if (m.alphaSurface != nullptr && g_RenderStates.renderTarget == m.alphaSurface)
        g_RenderStates.renderTarget = nullptr;
    ReleaseObject(&m.alphaSurface);
    ReleaseObject(&m.alphaTexture);
}

// Points drawing at the mask screen while it is active, else at the draw target.
void PointDrawingAtTarget() {
    MaskScreen& m = g_MaskScreen;
    GraphRecord* target = g_DrawSettings.drawTarget >= 0 ? GetGraphRecord(g_DrawSettings.drawTarget)
                                                         : nullptr;
    if (g_ScreenSettings.useDirect3D) {
        if (GetDevice() == nullptr) return;
        FlushVertexBatch();
        int originX = 0, originY = 0;
        V_IDirect3DSurface9* surface = GetTargetSurface(target, &originX, &originY);
        if (surface == nullptr) surface = GetScreenTargetSurface();
        // The mask screen takes the draws at the target's own coordinates.
        V_IDirect3DTexture9* texture = nullptr;
        // The mask surface replaces the target only while the mask screen is active; a null from
        // GetMaskSurfaceFor leaves draws on the target itself.
        V_IDirect3DSurface9* mask = m.active ? GetMaskSurfaceFor(surface, &texture) : nullptr;
        if (mask != nullptr) {
            surface = mask;
            originX = originY = 0;
        }
        SetRenderTargetSurface(surface);
        g_RenderStates.originX = originX;
        g_RenderStates.originY = originY;
        SetDeviceDrawArea(g_DrawSettings.drawArea);
    } else {
        // On the software path the mask image is used only while it is valid; otherwise draws go
        // to the target graph's view or to the primary screen image.
        if (m.active && IsMemImgValid(&m.image))
            g_ScreenImages.drawSurface = &m.image;
        else if (target != nullptr)
            g_ScreenImages.drawSurface = &target->view;
        else
            g_ScreenImages.drawSurface = &g_ScreenImages.primary;
    }
}

}  // namespace

int CreateMaskScreen(int made) {
    // A made of 0 does nothing, so RestoreMaskScreen on a mask screen that was never made creates
    // nothing.
    if (made == 0) return 0;
    MaskScreen& m = g_MaskScreen;
    int width = 0, height = 0;
    GetScreenSize(&width, &height);
    if (m.buffer == nullptr) {
        // Rounds the width up to a multiple of 4: 637 gives 640 and 640 stays 640.
        m.pitch = (width + 3) & ~3;
        m.width = width;
        m.height = height;
        // Kept bytes of the same screen size become the buffer as they are. Otherwise a zeroed
        // buffer takes the overlap row by row: kept 800×600 onto 640×480 copies 640 columns of 480
        // rows.
        if (m.keptBuffer != nullptr && m.keptWidth == width && m.keptHeight == height) {
            m.buffer = m.keptBuffer;
            m.keptBuffer = nullptr;
        } else {
            m.buffer = static_cast<uint8_t*>(
                VELK_ALLOC_ZEROED(static_cast<size_t>(m.pitch) * static_cast<size_t>(height)));
            if (m.buffer == nullptr) GraphicsFatalExit("マスク用バッファの作成に失敗しました");
            // Of a mask kept at another screen size, what lies on the new screen.
            if (m.keptBuffer != nullptr) {
                int rows = std::min(height, m.keptHeight);
                int columns = std::min(width, m.keptWidth);
                for (int y = 0; y < rows; ++y)
                    std::memcpy(m.buffer + static_cast<size_t>(y) * m.pitch,
                                m.keptBuffer + static_cast<size_t>(y) * m.keptPitch,
                                static_cast<size_t>(columns));
            }
        }
        // In the reuse branch keptBuffer is already null, so only bytes from a different size are
        // freed here.
        FreeKeptBuffer();
    }
    if (g_ScreenSettings.useDirect3D) {
        // Device objects are made only when a device exists, yet made is still set so that a later
        // restore can make them.
        if (GetDevice() != nullptr) CreateDeviceObjects(m.width, m.height);
    } else if (!IsMemImgValid(&m.image)) {
        // A 16-bit screen gets an R5G6B5 image and any other depth gets X8R8G8B8.
        int type = GetColorBitDepth() == 16 ? kMemImgR5G6B5 : kMemImgX8R8G8B8;
        if (CreateMemImg(&m.image, m.width, m.height, -1, 0, type, 0, 0, 0, nullptr) != 0)
            GraphicsFatalExit("マスク用 MEMIMG の作成に失敗しました");
        m.imageMade = 1;
    }
    m.made = 1;
    return 0;
}

int ReleaseMaskScreen() {
    MaskScreen& m = g_MaskScreen;
    // Drawing that goes to the mask screen goes back to the draw target before the image and
    // the surface are freed; the use flag stays, so a restore points drawing at it again.
    if (m.active) {
        m.active = 0;
        PointDrawingAtTarget();
    }
    // The bytes stay aside for the next make: the mask outlives a device re-creation, as every
    // graph's pixels do.
    if (m.buffer != nullptr) {
        FreeKeptBuffer();
        m.keptBuffer = m.buffer;
        m.keptPitch = m.pitch;
        m.keptWidth = m.width;
        m.keptHeight = m.height;
    }
    // From here the bytes belong to keptBuffer alone.
    m.buffer = nullptr;
    // The software image is freed only if CreateMaskScreen made it; zeroing it makes IsMemImgValid
    // fail for the bracket.
    if (m.imageMade) ReleaseMemImg(&m.image);
    m.image = {};
    m.imageMade = 0;
    ReleaseObject(&m.imageTexture);
    ReleaseObject(&m.screenSurface);
    ReleaseObject(&m.screenTexture);
    ReleaseAlphaSurface();
    // The bracket's saved pointers could refer to surfaces just released, so they are cleared.
    m.savedMaskSurface = nullptr;
    m.savedMaskTexture = nullptr;
    m.savedTargetSurface = nullptr;
    return 0;
}

// The texture output is set to the screen texture first and is changed only when the alpha surface
// is returned.
V_IDirect3DSurface9* GetMaskSurfaceFor(V_IDirect3DSurface9* target, V_IDirect3DTexture9** texture) {
    MaskScreen& m = g_MaskScreen;
    *texture = m.screenTexture;
    V_IDirect3DDevice9* device = GetDevice();
    if (m.screenSurface == nullptr || target == nullptr || device == nullptr)
        return m.screenSurface;
    V_D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    const DeviceFormatMasks* masks = FindFormatMasks(desc.Format);
    // The screen's format has no alpha: draws into a target with alpha go to a surface of the
    // target's own format, which the compose carries over alpha and all.
    if (masks == nullptr || masks->alpha == 0) return m.screenSurface;
    // One alpha texture is kept across calls and remade when a target of another alpha format is
    // masked.
    if (m.alphaTexture != nullptr) {
        V_D3DSURFACE_DESC held{};
        m.alphaTexture->GetLevelDesc(0, &held);
        if (held.Format != desc.Format) ReleaseAlphaSurface();
    }
    if (m.alphaTexture == nullptr &&
        V_FAILED(device->CreateTexture(static_cast<V_UINT>(m.textureWidth),
                                       static_cast<V_UINT>(m.textureHeight), 1,
                                       V_D3DUSAGE_RENDERTARGET, desc.Format, V_D3DPOOL_DEFAULT,
                                       &m.alphaTexture, nullptr)))
        m.alphaTexture = nullptr;
    if (m.alphaTexture != nullptr && m.alphaSurface == nullptr)
        m.alphaTexture->GetSurfaceLevel(0, &m.alphaSurface);
    // If the alpha texture or its surface cannot be made, draws fall back to the screen surface,
    // which has no alpha.
    if (m.alphaSurface == nullptr) return m.screenSurface;
    *texture = m.alphaTexture;
    return m.alphaSurface;
}

// Fails with -1 until a buffer exists. Active needs both the flag and made, and drawing is pointed
// again at once.
int SetUseMaskScreen(int flag) {
    MaskScreen& m = g_MaskScreen;
    if (m.buffer == nullptr) return -1;
    m.use = flag;
    m.active = flag != 0 && m.made != 0 ? 1 : 0;
    PointDrawingAtTarget();
    return 0;
}

int GetUseMaskScreen() { return g_MaskScreen.use; }

// Makes the mask screen again from its kept bytes and, when use is set, sends drawing back to it.
int RestoreMaskScreen() {
    CreateMaskScreen(g_MaskScreen.made);
    if (g_MaskScreen.use) SetUseMaskScreen(1);
    return 0;
}

// Unlike a release, this drops the kept bytes and clears made, so a later restore makes nothing.
int EndMaskScreen() {
    if (g_MaskScreen.use) SetUseMaskScreen(0);
    ReleaseMaskScreen();
    FreeKeptBuffer();
    g_MaskScreen.made = 0;
    g_MaskScreen.active = 0;
    return 0;
}

// Use starts on, so the first make followed by a restore activates the mask screen.
void ResetMaskScreenFlags() {
    g_MaskScreen.use = 1;
    g_MaskScreen.active = 0;
}

int SetMaskScreenReverse(int reverse) {
    // Any non-zero value becomes 1, so the bracket's test sees only 0 or 1.
    g_MaskScreen.reverse = reverse != 0 ? 1 : 0;
    return 0;
}

int WriteMaskScreenRect(int x, int y, int width, int height, const uint8_t* bytes, int pitch) {
    MaskScreen& m = g_MaskScreen;
    if (m.buffer == nullptr || bytes == nullptr) return -1;
    // Source offsets come from the unclipped origin: x = -10 with width 30 writes screen columns 0
    // to 19 from source columns 10 to 29.
    V_RECT rect{x, y, x + width, y + height};
    V_RECT screen{0, 0, m.width, m.height};
    ClipRect(&rect, &screen);
    // A rectangle wholly off the screen writes nothing and still returns 0.
    if (rect.right <= rect.left || rect.bottom <= rect.top) return 0;
    for (int row = rect.top; row < rect.bottom; ++row)
        std::memcpy(m.buffer + static_cast<size_t>(row) * m.pitch + rect.left,
                    bytes + static_cast<ptrdiff_t>(row - y) * pitch + (rect.left - x),
                    static_cast<size_t>(rect.right - rect.left));
    // Only the clipped rectangle is sent to the image texture, and only on the device path.
    if (g_ScreenSettings.useDirect3D) UploadMaskRect(rect);
    return 0;
}
