// Keeping the program's pixels through a device re-creation: the textures of every pixel store
// whose pixels the program supplied are read back before they are released and written back
// into the new ones.
#include <cstring>
#include <vector>

#include "core/core.h"
#include "graphics/device.h"
#include "graphics/graph_handle.h"
#include "graphics/graphics_services.h"
#include "graphics/render_state.h"

// One texture level read back: its rows as the texture held them.
struct KeptLevel {
    int piece, level;
    V_D3DFORMAT format;
    int pitch, rows;
    size_t offset;  // into the bytes
};
struct KeptPixels {
    std::vector<KeptLevel> levels;
    std::vector<uint8_t> bytes;
};

namespace {

int LevelRows(const V_D3DSURFACE_DESC& desc) {
    const int height = static_cast<int>(desc.Height);
    return IsDxtFormat(desc.Format) ? (height + 3) / 4 : height;
}

void Append(KeptPixels* kept, int piece, int level, V_D3DFORMAT format, const void* bits,
            int pitch, int rows) {
    kept->levels.push_back({piece, level, format, pitch, rows, kept->bytes.size()});
    const auto* from = static_cast<const uint8_t*>(bits);
    kept->bytes.insert(kept->bytes.end(), from, from + static_cast<size_t>(pitch) * rows);
}

// A system-memory surface, used again for every level of its size and format.
class MemorySurface {
public:
    ~MemorySurface() { Drop(); }
    V_IDirect3DSurface9* Get(V_IDirect3DDevice9* device, const V_D3DSURFACE_DESC& desc,
                             V_D3DFORMAT format) {
        if (width_ == desc.Width && height_ == desc.Height && format_ == format) return surface_;
        Drop();
        width_ = desc.Width, height_ = desc.Height, format_ = format;
        if (IsDxtFormat(format) ||
            V_FAILED(device->CreateOffscreenPlainSurface(width_, height_, format,
                                                         V_D3DPOOL_SYSTEMMEM, &surface_, nullptr)))
            surface_ = nullptr;
        return surface_;
    }
    void Drop() {
        if (surface_ != nullptr) surface_->Release();
        surface_ = nullptr;
        width_ = height_ = 0;
    }

private:
    V_IDirect3DSurface9* surface_ = nullptr;
    V_UINT width_ = 0, height_ = 0;
    V_D3DFORMAT format_ = V_D3DFMT_UNKNOWN;
};

// Level 0 of a texture that cannot be locked (a render target or a default-pool texture) read
// from the device through a system-memory surface: in A8R8G8B8, which holds whatever the texels
// hold (a 16-bit format's texels may hold more than its bits), or where the device refuses that,
// in the texture's own format.
void ReadBackSurface(V_IDirect3DDevice9* device, const TexturePiece& piece, int index,
                     const V_D3DSURFACE_DESC& desc, KeptPixels* kept, MemorySurface* through) {
    const V_D3DFORMAT formats[2] = {V_D3DFMT_A8R8G8B8, desc.Format};
    for (int i = 0; i < 2; ++i) {
        V_IDirect3DSurface9* memory = through[i].Get(device, desc, formats[i]);
        V_D3DLOCKED_RECT locked{};
        if (memory != nullptr && V_SUCCEEDED(device->GetRenderTargetData(piece.surface, memory)) &&
            V_SUCCEEDED(memory->LockRect(&locked, nullptr, V_D3DLOCK_READONLY))) {
            Append(kept, index, 0, formats[i], locked.pBits, locked.Pitch, LevelRows(desc));
            memory->UnlockRect();
            return;
        }
    }
}

// Every level of a texture that can be locked (its copy in memory is what it holds), or level 0
// of one that cannot, read from the device.
void ReadBackPiece(V_IDirect3DDevice9* device, const TexturePiece& piece, int index,
                   KeptPixels* kept, MemorySurface* through) {
    V_D3DSURFACE_DESC desc{};
    if (piece.texture == nullptr || V_FAILED(piece.texture->GetLevelDesc(0, &desc))) return;
    V_D3DLOCKED_RECT locked{};
    if (V_SUCCEEDED(piece.texture->LockRect(0, &locked, nullptr, V_D3DLOCK_READONLY))) {
        const int levels = static_cast<int>(piece.texture->GetLevelCount());
        for (int level = 0; level < levels; ++level) {
            if (level > 0 &&
                (V_FAILED(piece.texture->GetLevelDesc(static_cast<V_UINT>(level), &desc)) ||
                 V_FAILED(piece.texture->LockRect(static_cast<V_UINT>(level), &locked, nullptr,
                                                  V_D3DLOCK_READONLY))))
                break;
            Append(kept, index, level, desc.Format, locked.pBits, locked.Pitch, LevelRows(desc));
            piece.texture->UnlockRect(static_cast<V_UINT>(level));
        }
        return;
    }
    if (piece.surface != nullptr) ReadBackSurface(device, piece, index, desc, kept, through);
}

// Kept rows into locked memory of a level: as they are, or converted when its format differs (a
// re-creation in a new mode, or rows kept wider than the format). False when they cannot go in.
bool CopyKeptRows(const uint8_t* from, const KeptLevel& level, const V_D3DSURFACE_DESC& desc,
                  const V_D3DLOCKED_RECT& locked) {
    auto* to = static_cast<uint8_t*>(locked.pBits);
    if (desc.Format == level.format) {
        const int rows = level.rows < LevelRows(desc) ? level.rows : LevelRows(desc);
        const int bytes = level.pitch < locked.Pitch ? level.pitch : locked.Pitch;
        for (int row = 0; row < rows; ++row)
            std::memcpy(to + static_cast<size_t>(row) * locked.Pitch,
                        from + static_cast<size_t>(row) * level.pitch, static_cast<size_t>(bytes));
        return true;
    }
    const ColorFormat* source = GetD3DFormatColorFormat(level.format);
    const ColorFormat* destination = GetD3DFormatColorFormat(desc.Format);
    if (source == nullptr || destination == nullptr) return false;
    const int width = static_cast<int>(desc.Width) < level.pitch / source->bytesPerPixel
                          ? static_cast<int>(desc.Width)
                          : level.pitch / source->bytesPerPixel;
    const int rows =
        level.rows < static_cast<int>(desc.Height) ? level.rows : static_cast<int>(desc.Height);
    const V_RECT area{0, 0, width, rows};
    return ConvertPixelFormatRect(to, locked.Pitch, destination, from, level.pitch, source, nullptr,
                                  0, nullptr, 0, 0, &area, 0, 0, 0, 0, 0, 0, 0, 0) == 0;
}

// One kept level into the new texture: through a lock where the texture can be locked, else
// through a system-memory surface copied into it, of the kept rows' format where the device
// takes that, or of the texture's.
void WriteBackLevel(V_IDirect3DDevice9* device, const KeptLevel& level, const uint8_t* bytes,
                    const TexturePiece& piece, MemorySurface* through) {
    const V_UINT number = static_cast<V_UINT>(level.level);
    V_D3DSURFACE_DESC desc{};
    if (piece.texture == nullptr || V_FAILED(piece.texture->GetLevelDesc(number, &desc))) return;
    V_D3DLOCKED_RECT locked{};
    if (V_SUCCEEDED(piece.texture->LockRect(number, &locked, nullptr, 0))) {
        CopyKeptRows(bytes, level, desc, locked);
        piece.texture->UnlockRect(number);
        return;
    }
    V_IDirect3DSurface9* surface = nullptr;
    if (V_FAILED(piece.texture->GetSurfaceLevel(number, &surface))) return;
    const V_D3DFORMAT formats[2] = {level.format, desc.Format};
    for (int i = 0; i < 2; ++i) {
        V_IDirect3DSurface9* memory = through[i].Get(device, desc, formats[i]);
        if (memory == nullptr || V_FAILED(memory->LockRect(&locked, nullptr, 0))) continue;
        desc.Format = formats[i];
        const bool copied = CopyKeptRows(bytes, level, desc, locked);
        memory->UnlockRect();
        if (copied && V_SUCCEEDED(device->UpdateSurface(memory, nullptr, surface, nullptr))) break;
    }
    surface->Release();
}

}  // namespace

int KeepProgramPixels() {
    V_IDirect3DDevice9* device = g_GraphicsDevice.device;
    if (device == nullptr) return 0;
    // Draws still pending into a target graph belong to what is kept.
    FlushPendingVertices();
    EndDeviceScene();
    MemorySurface through[2];  // the levels go through them before the device goes
    for (int slot = 0; slot < g_GraphTable.highWater; ++slot) {
        const GraphRecord* record = g_GraphTable.records[slot];
        SharedImage* image = record != nullptr ? record->image : nullptr;
        // A store shared by several graphs is read once.
        if (image == nullptr || !image->desc.textureMode || image->kept != nullptr ||
            image->pixelSource != kPixelsFromProgram)
            continue;
        image->kept = new KeptPixels;
        for (int i = 0; i < image->pieceCount; ++i)
            ReadBackPiece(device, image->pieces[i], i, image->kept, through);
    }
    return 0;
}

int PutBackProgramPixels() {
    V_IDirect3DDevice9* device = g_GraphicsDevice.device;
    MemorySurface through[2];
    for (int slot = 0; slot < g_GraphTable.highWater; ++slot) {
        const GraphRecord* record = g_GraphTable.records[slot];
        SharedImage* image = record != nullptr ? record->image : nullptr;
        if (image == nullptr || image->kept == nullptr) continue;
        for (const KeptLevel& level : image->kept->levels)
            if (device != nullptr && level.piece < image->pieceCount)
                WriteBackLevel(device, level, image->kept->bytes.data() + level.offset,
                               image->pieces[level.piece], through);
        DropKeptPixels(image);
    }
    return 0;
}

void DropKeptPixels(SharedImage* image) {
    delete image->kept;
    image->kept = nullptr;
}
