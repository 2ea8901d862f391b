// A new graph's pixel store: its format, its texture pieces or software image, their creation,
// release and re-creation around a device re-creation, and filling a graph with one colour.
#include <cstring>

#include "core/core.h"
#include "draw/draw_settings.h"
#include "graphics/device.h"
#include "graphics/graph_handle.h"
#include "graphics/graphics_services.h"
#include "graphics/memimg_depth.h"
#include "graphics/render_state.h"
#include "graphics/shader.h"
#include "softblit/softblit.h"

// True only for the five DXT block formats. CreateOriginalTextures uses it to skip zeroing
// compressed textures, and the keep code uses it to count a level's rows in 4-pixel bands.
bool IsDxtFormat(V_D3DFORMAT format) {
    return format == V_D3DFMT_DXT1 || format == V_D3DFMT_DXT2 || format == V_D3DFMT_DXT3 ||
           format == V_D3DFMT_DXT4 || format == V_D3DFMT_DXT5;
}

namespace {

// Zeroes every level of a managed texture, each level sized as it is (blocks for DXT).
void ZeroTextureLevels(TexturePiece* piece, int levels, bool dxt) {
    // A level count of 0, which asks CreateTexture for a whole chain, still zeroes level 0. The
    // loop stops at the first level that cannot be locked and leaves the deeper levels as they
    // were.
    for (int level = 0; level < (levels > 0 ? levels : 1); ++level) {
        V_D3DLOCKED_RECT locked{};
        if (V_FAILED(piece->texture->LockRect(static_cast<V_UINT>(level), &locked, nullptr, 0)))
            break;
        // Each level halves the texture height, with a floor of 1. For example, a 64-high texture
        // gives 64, 32, … 1. For DXT a row is a band of four pixel rows, so a height of 2 still
        // makes one row.
        int height = piece->textureHeight >> level;
        if (height < 1) height = 1;
        int rows = dxt ? (height + 3) / 4 : height;
        // Pitch already includes the row padding, so pitch times rows covers every byte of the
        // level's rows.
        if (locked.pBits != nullptr && locked.Pitch > 0)
            std::memset(locked.pBits, 0, static_cast<size_t>(locked.Pitch) * rows);
        piece->texture->UnlockRect(static_cast<V_UINT>(level));
    }
}

// Releases one reference and nulls the field. A second call on the same field then does nothing,
// which the release passes rely on when a store is visited more than once.
template <class T>
void ReleaseObject(T** object) {
    if (*object != nullptr) (*object)->Release();
    *object = nullptr;
}

}  // namespace

// Creates textures only for pieces that have none, so after ReleasePieceTextures it remakes
// exactly what was released. Returns 0 at once for a software store. Returns -1 when there is no
// device, when the format index maps to no device format, or when a creation fails; pieces made
// before the failure are kept.
int CreateOriginalTextures(SharedImage* image) {
    V_IDirect3DDevice9* device = g_GraphicsDevice.device;
    if (image->desc.textureMode == 0) return 0;
    if (device == nullptr) return -1;
    // A format index outside the device's table, such as the software indices kSoftFormat16 and
    // kSoftFormat32, reads as unknown.
    V_D3DFORMAT format = image->formatIndex >= 0 && image->formatIndex < kTextureFormatCount
                             ? g_GraphicsDevice.textureFormats.formats[image->formatIndex]
                             : V_D3DFMT_UNKNOWN;
    if (format == V_D3DFMT_UNKNOWN) {
        WriteLog("指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    const bool drawable = image->desc.drawable != 0, defaultPool = image->desc.defaultPool != 0;
    // Loads, copies and movie frames write a graph that is not drawn into through locks: in the
    // default pool its textures are dynamic (lockable), or managed where the device refuses that.
    const V_DWORD usage = drawable      ? V_DWORD{V_D3DUSAGE_RENDERTARGET}
                          : defaultPool ? V_DWORD{V_D3DUSAGE_DYNAMIC}
                                        : V_DWORD{0};
    for (int i = 0; i < image->pieceCount; ++i) {
        TexturePiece* piece = &image->pieces[i];
        // Skipping pieces that still hold a texture lets RecreateAllTextures call this once per
        // graph, even for stores shared by several graphs.
        if (piece->texture != nullptr) continue;
        auto create = [&](V_DWORD use, uint32_t pool) {
            return device->CreateTexture(static_cast<V_UINT>(piece->textureWidth),
                                         static_cast<V_UINT>(piece->textureHeight),
                                         static_cast<V_UINT>(image->mipLevels), use, format, pool,
                                         &piece->texture, nullptr);
        };
        // Drawable textures are requested as render targets and default-pool ones as dynamic. Only
        // the dynamic request falls back, once, to a managed texture with no usage; a render
        // target that fails is not retried.
        if (V_FAILED(create(usage, defaultPool ? V_D3DPOOL_DEFAULT : V_D3DPOOL_MANAGED)) &&
            (usage != V_D3DUSAGE_DYNAMIC || V_FAILED(create(0, V_D3DPOOL_MANAGED)))) {
            piece->texture = nullptr;
            WriteLog("テクスチャの作成に失敗しました\n");
            return -1;
        }
        // The level-0 surface is what ColorFill, StretchRect and the read-back use. It holds its
        // own reference, which ReleasePieceTextures drops before the texture's.
        if (V_FAILED(piece->texture->GetSurfaceLevel(0, &piece->surface))) {
            piece->surface = nullptr;
            WriteLog("テクスチャのサーフェスアドレスの取得に失敗しました\n");
            return -1;
        }
        if (drawable) {
            // Pixels kept through a re-creation are written over the whole texture.
            if (image->kept == nullptr) device->ColorFill(piece->surface, nullptr, 0);
        } else if (!IsDxtFormat(format)) {
            // Plain textures that are not drawn into are zeroed level by level through locks. DXT
            // textures are left as the device made them.
            ZeroTextureLevels(piece, image->mipLevels, false);
        }
    }
    return 0;
}

// Releases the surface before the texture, so the texture's last reference goes with the second
// release. Backup surfaces are left to ReleaseDrawableWork.
int ReleasePieceTextures(SharedImage* image) {
    for (int i = 0; i < image->pieceCount; ++i) {
        ReleaseObject(&image->pieces[i].surface);
        ReleaseObject(&image->pieces[i].texture);
    }
    return 0;
}

// Frees only a drawable store's extra work: each piece's backup surface on the device path, or the
// work image on the software path. The work image is released as a MemImg before its memory is
// freed.
int ReleaseDrawableWork(SharedImage* image) {
    if (!image->desc.drawable) return 0;
    if (image->desc.textureMode != 0) {
        for (int i = 0; i < image->pieceCount; ++i) ReleaseObject(&image->pieces[i].backup);
    } else if (image->workImage != nullptr) {
        ReleaseMemImg(image->workImage);
        FreeMemory(image->workImage);
        image->workImage = nullptr;
    }
    return 0;
}

// A shared store is visited once per graph that uses it; the nulled pointers make the later visits
// do nothing. Piece arrays and draw records stay in place, so only the texture objects and the
// shader objects go.
int ReleaseAllTextures() {
    for (int slot = 0; slot < g_GraphTable.highWater; ++slot) {
        GraphRecord* record = g_GraphTable.records[slot];
        if (record != nullptr && record->image != nullptr && record->image->desc.textureMode)
            ReleasePieceTextures(record->image);
    }
    ReleaseShaderObjects();
    return 0;
}

// Software stores come back from CreateOriginalTextures unchanged. Failures of single stores are
// not passed on, and this always returns 0. Program pixels are written back into the new textures
// by PutBackProgramPixels.
int RecreateAllTextures() {
    for (int slot = 0; slot < g_GraphTable.highWater; ++slot) {
        GraphRecord* record = g_GraphTable.records[slot];
        if (record != nullptr && record->image != nullptr) CreateOriginalTextures(record->image);
    }
    RemakeShaderObjects();
    return 0;
}

// Gives an existing handle its own width-by-height store in this order: a GraphFormatDesc from the
// draw settings and the path, then the textures or the software image, then the draw records. Any
// failure deletes the graph and returns -1.
int SetupOriginalImage(int graph, int width, int height, int alpha, int palette, int dxtKind,
                       int mipLevels) {
    GraphRecord* record = GetGraphRecord(graph);
    if (record == nullptr) return -1;
    const DrawSettings& settings = g_DrawSettings;
    const bool device = g_ScreenSettings.useDirect3D != 0;
    GraphFormatDesc desc{};
    // A negative mipLevels means one level. Drawable graphs and software graphs force the count to
    // 0.
    int levels = mipLevels < 0 ? 1 : mipLevels;
    if (settings.drawableGraphs) {
        desc.drawable = 1;
        desc.defaultPool = 1;
        // A drawable graph made with alpha keeps it, as on the software path: its texture is
        // the render target format with an alpha channel.
        desc.alphaChannel = static_cast<uint8_t>(settings.drawableAlpha || alpha ? 1 : 0);
        levels = 0;
    } else {
        desc.defaultPool = static_cast<uint8_t>(settings.defaultPool ? 1 : 0);
        desc.alphaChannel = static_cast<uint8_t>(alpha ? 1 : 0);
        desc.dxtKind = static_cast<uint8_t>(dxtKind);
        // Alpha test is set only for graphs made without their own alpha.
        desc.alphaTest = static_cast<uint8_t>(settings.alphaTest && !alpha ? 1 : 0);
        desc.blendGraph = static_cast<uint8_t>(settings.blendGraphFormat ? 1 : 0);
    }
    int screenBits = GetColorBitDepth();
    if (device) {
        desc.textureMode = 1;
        // The bit depth is the setting when it is not 0, else 32 for alpha graphs, else the
        // screen's. For example, a 16-bit screen and no alpha gives 16.
        desc.bitDepth = static_cast<uint8_t>(
            settings.createBitDepth != 0 ? settings.createBitDepth : alpha ? 32 : screenBits);
        // Blend graphs are forced to 32 bits with an alpha channel and no alpha test.
        if (desc.blendGraph) {
            desc.bitDepth = 32;
            desc.alphaChannel = 1;
            desc.drawable = 0;
            desc.alphaTest = 0;
        }
    } else {
        desc.dxtKind = 0;
        desc.bitDepth = static_cast<uint8_t>(settings.createBitDepth != 0 ? settings.createBitDepth
                                                                          : screenBits);
        // Drawable only when made so, as on the device: only such a graph can be a draw target.
        desc.software = 1;
        desc.defaultPool = 0;
        levels = 0;
        desc.alphaTest = 0;
        desc.palette = static_cast<uint8_t>(palette ? 1 : 0);
    }
    desc.mipLevels = static_cast<uint8_t>(levels);

    // The zeroed allocation leaves pieces, workImage and kept null, pieceCount 0 and pixelSource
    // at kPixelsFromFiles.
    auto* image = static_cast<SharedImage*>(VELK_ALLOC_ZEROED(sizeof(SharedImage)));
    if (image == nullptr) {
        WriteLog("グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
        DeleteGraph(graph);
        return -1;
    }
    image->desc = desc;
    image->transparentColor = settings.transparentColor;
    image->referenceCount = 1;
    image->width = width;
    image->height = height;
    record->image = image;
    record->x = record->y = 0;
    record->width = width;
    record->height = height;
    if (device) {
        image->formatIndex = GetTextureFormatIndex(&desc);
        image->mipLevels = levels;
        // Movie, drawable and blend graphs get a single texture. Other graphs may be split into
        // several pieces by LayoutTexturePieces.
        int single = g_SingleTextureGraph || desc.drawable || desc.blendGraph;
        if (LayoutTexturePieces(image, single) != 0 || CreateOriginalTextures(image) != 0) {
            DeleteGraph(graph);
            return -1;
        }
    } else if (desc.blendGraph) {
        // A software blend graph is an 8-bit single-channel image with no colour key.
        if (CreateMemImg(&image->image, width, height, -1, 0, kMemImgChannel8, 0, 0, 0, nullptr) !=
            0) {
            WriteLog("ブレンド画像用メモリイメージの作成に失敗しました\n");
            DeleteGraph(graph);
            return -1;
        }
    } else {
        int type = desc.bitDepth == 16 ? kMemImgR5G6B5 : kMemImgX8R8G8B8;
        uint32_t rgb = settings.transparentColor;
        // The colour key is the transparent colour split into its three bytes and encoded in the
        // image's format. For example, 0xFF00FF gives red 255, green 0 and blue 255. Palette
        // images take kNoPaletteKey instead.
        uint32_t key = palette ? kNoPaletteKey
                               : EncodePixel(GetMemImgColorFormat(type, alpha, 0),
                                             (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 0);
        if (CreateMemImg(&image->image, width, height, -1, key, type, palette, alpha, 0,
                         nullptr) != 0) {
            WriteLog("メモリイメージの作成に失敗しました\n");
            DeleteGraph(graph);
            return -1;
        }
        // The software format index is 15 for 16-bit or 17 for 32-bit, plus 1 with alpha. For
        // example, a 32-bit alpha graph gets 18.
        image->formatIndex = (type == kMemImgR5G6B5 ? kSoftFormat16 : kSoftFormat32) +
                             (alpha ? 1 : 0);
    }
    if (BuildPieceDrawRecords(graph) != 0) {
        DeleteGraph(graph);
        return -1;
    }
    return 0;
}

int MakeGraph(int width, int height) {
    if (!g_ScreenSettings.initialised || width <= 0 || height <= 0) return -1;
    int graph = NewGraphHandle();
    if (SetupOriginalImage(graph, width, height, g_DrawSettings.makeGraphAlpha, 0, 0, -1) != 0)
        return -1;
    return graph;
}

int FillGraphColor(int graph, int red, int green, int blue, int alpha) {
    GraphRecord* record = GetGraphRecord(graph);
    if (record == nullptr || record->image == nullptr) return -1;
    // Each component is clamped to 0..255, so 300 becomes 255 and -5 becomes 0.
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    red = clamp(red);
    green = clamp(green);
    blue = clamp(blue);
    alpha = clamp(alpha);
    if (record->image->desc.textureMode) {
        V_IDirect3DDevice9* device = g_GraphicsDevice.device;
        if (device == nullptr) return -1;
        // Only drawable textures are filled. Other device graphs are left unchanged and still
        // return 0.
        if (!record->image->desc.drawable) return 0;
        // The store is marked as holding program pixels before the fill, so a later device
        // re-creation reads it back instead of reloading files.
        NoteGraphPixels(record, kPixelsFromProgram);
        // Packs the components as ARGB. For example, alpha 255, red 255, green 128 and blue 0 give
        // 0xFFFF8000.
        V_D3DCOLOR color = static_cast<V_D3DCOLOR>(alpha) << 24 |
                           static_cast<V_D3DCOLOR>(red) << 16 |
                           static_cast<V_D3DCOLOR>(green) << 8 | static_cast<V_D3DCOLOR>(blue);
        for (int i = 0; i < record->pieceCount; ++i) {
            const PieceDrawRecord& draw = record->pieces[i];
            // Each piece fills only the rectangle the graph shows, in texture coordinates, so a
            // sub-graph leaves the rest of its shared texture untouched.
            V_RECT rect{draw.textureX, draw.textureY, draw.textureX + draw.width,
                        draw.textureY + draw.height};
            device->ColorFill(draw.piece->surface, &rect, color);
        }
        return 0;
    }
    NoteGraphPixels(record, kPixelsFromProgram);
    // A palette graph takes the colour's entry; a graph with alpha takes the colour and the alpha
    // (the box kernels draw into neither).
    MemImgBase* base = record->view.base;
    // A palette image is filled with the colour's palette entry. Its key and run codes are then
    // rebuilt over the graph's rectangle.
    if (base != nullptr && base->paletteFlag) {
        if (FillPaletteMemImg(&record->view,
                              static_cast<uint32_t>(red << 16 | green << 8 | blue)) != 0)
            return -1;
        SetMemImgPaletteKey(&record->view, record->image->transparentColor);
        UpdateMemImgRunCode(&record->view, record->width, record->height);
        return 0;
    }
    // An image with alpha takes the encoded colour and alpha directly, bypassing the box drawing
    // path.
    if (base != nullptr && base->alphaFlag) {
        FillMemImgRect(&record->view, nullptr,
                       EncodePixel(base->colorFormat, red, green, blue, alpha));
        UpdateMemImgRunCode(&record->view, record->width, record->height);
        return 0;
    }
    // A box of the whole graph, drawn as every box is: clipped to the draw area, under the blend
    // mode and the bright colour.
    // A graph of more bits than the screen takes the colour whole, not narrowed to the screen's.
    const int32_t box[4] = {0, 0, record->width, record->height};
    uint32_t colour = ScreenColourFor(&record->view, GetScreenColor(red, green, blue));
    // On a screen that is not 32-bit, the screen colour is narrowed. For an X8R8G8B8 graph the low
    // 24 bits are replaced with the exact RGB while the top byte is kept; for example, red 255,
    // green 128 and blue 1 give 0xFF8001 there.
    if (base != nullptr && base->colorType == kMemImgX8R8G8B8 && GetColorBitDepth() != 32)
        colour = (colour & 0xFF000000u) | static_cast<uint32_t>(red << 16 | green << 8 | blue);
    FillMemImgBox(&record->view, box, colour);
    return 0;
}
