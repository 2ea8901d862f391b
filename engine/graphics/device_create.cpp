// Graphics path choice: DirectDraw, the Direct3D object, the device with its back buffer, swap
// chain and depth buffer, and the texture format table; the software path when any step fails.
#include <cstring>

#include "core/core.h"
#include "draw/model.h"
#include "graphics/blend_mode.h"
#include "graphics/device.h"
#include "graphics/render_state.h"
#include "graphics/screen.h"
#include "graphics/shader.h"
#include "platform/ddraw/ddraw.h"
#include "platform/kernel/kernel.h"

// Read across the graphics path for the screen size, colour depth, vsync and software flags;
// CreateDevice9 writes colorDepth back in windowed mode and SetupGraphicsDevice sets useDirect3D,
// which ClearDrawScreen reads to choose the device or software fill.
ScreenSettings g_ScreenSettings;
// Each interface pointer here is either null or holds one reference; they are given back only
// through ReleaseObject, so a pointer never outlives its release.
GraphicsDevice g_GraphicsDevice;

namespace {

// Releases the interface and nulls the pointer, so a second call on the same pointer does nothing;
// each create step starts with it so it can be run again over an earlier object.
template <class T>
void ReleaseObject(T** object) {
    if (*object != nullptr) (*object)->Release();
    *object = nullptr;
}

// The device creation and format checks use the configured adapter only while adapterSwitch is
// set; otherwise adapter 0 is used.
V_UINT Adapter() {
    return g_GraphicsDevice.settings.adapterSwitch ? static_cast<V_UINT>(g_GraphicsDevice.settings.adapter) : 0;
}

// A width or height of 0 means unset and becomes 640 by 480 for the back buffer, sub back buffer
// and depth surface sizes.
int ScreenWidth() { return g_ScreenSettings.width != 0 ? g_ScreenSettings.width : 640; }
int ScreenHeight() { return g_ScreenSettings.height != 0 ? g_ScreenSettings.height : 480; }

// A texture format paired with the name written to the log when it is chosen.
struct FormatCandidate {
    V_D3DFORMAT format;
    const char* name;
};

// The candidates are tried in order and the list ends at the first entry with a null name; in
// BuildTextureFormatTable a null failure message makes a refused row copy row 0's format instead
// of failing.
struct FormatRow {
    const char* line;  // with %s for the chosen name
    FormatCandidate candidates[3];
    const char* failure;  // null: fall back to another row
    int fallbackRow;
};

// Asks whether a texture of this format and usage can be made on the HAL device against the
// current back-buffer format, so backBufferFormat must already hold the real one, as CreateDevice9
// sets it before building the table.
bool Accepts(V_DWORD usage, V_D3DFORMAT format) {
    return V_SUCCEEDED(g_GraphicsDevice.direct3D->CheckDeviceFormat(
        Adapter(), V_D3DDEVTYPE_HAL, g_GraphicsDevice.backBufferFormat, usage, V_D3DRTYPE_TEXTURE,
        format));
}

// Picks the first accepted candidate of a row; null name when none is.
const FormatCandidate* Choose(const FormatCandidate* candidates, V_DWORD usage) {
    // Stops at the third entry or at the first empty one: the row {kX888, {}, {}} probes only
    // X8R8G8B8.
    for (int i = 0; i < 3 && candidates[i].name != nullptr; ++i)
        if (Accepts(usage, candidates[i].format)) return &candidates[i];
    return nullptr;
}

// Gives the log name of a copied format; only the six listed formats are named, anything else logs
// as "?".
const char* FormatName(V_D3DFORMAT format, int row) {
    switch (format) {
    case V_D3DFMT_R5G6B5: return "V_D3DFMT_R5G6B5";
    case V_D3DFMT_X1R5G5B5: return "V_D3DFMT_X1R5G5B5";
    case V_D3DFMT_X8R8G8B8: return "V_D3DFMT_X8R8G8B8";
    case V_D3DFMT_A4R4G4B4: return "V_D3DFMT_A4R4G4B4";
    case V_D3DFMT_A8R8G8B8: return "V_D3DFMT_A8R8G8B8";
    case V_D3DFMT_A1R5G5B5: return "V_D3DFMT_A1R5G5B5";
    default: (void)row; return "?";
    }
}

// Fills textureFormats.formats in order: colour rows 0 to 5 by position, five DXT rows, three
// render-target rows, then the two screen aliases. Positions 0 to 5 must agree with the index
// constants the DXT and screen rows read. Returns -1 only when a colour row with a failure message
// finds no format.
int BuildTextureFormatTable() {
    V_D3DFORMAT* rows = g_GraphicsDevice.textureFormats.formats;
    const FormatCandidate kR565 = {V_D3DFMT_R5G6B5, "V_D3DFMT_R5G6B5"};
    const FormatCandidate kX1555 = {V_D3DFMT_X1R5G5B5, "V_D3DFMT_X1R5G5B5"};
    const FormatCandidate kX888 = {V_D3DFMT_X8R8G8B8, "V_D3DFMT_X8R8G8B8"};
    const FormatCandidate kA4444 = {V_D3DFMT_A4R4G4B4, "V_D3DFMT_A4R4G4B4"};
    const FormatCandidate kA8888 = {V_D3DFMT_A8R8G8B8, "V_D3DFMT_A8R8G8B8"};
    const FormatCandidate kA1555 = {V_D3DFMT_A1R5G5B5, "V_D3DFMT_A1R5G5B5"};
    // Row 1 has no failure message, so a device that refuses X8R8G8B8 gets row 0's 16-bit format
    // there rather than failing the table.
    const FormatRow kColourRows[6] = {
        {"16bit カラーフォーマットは %s です", {kR565, kX1555, {}},
         "使用できる 16bit カラーフォーマットが見つかりませんでした\n", 0},
        {"32bit カラーフォーマットは %s です", {kX888, {}, {}}, nullptr, 0},
        {"アルファ付き 16bit カラーフォーマットは %s です", {kA4444, kA8888, {}},
         "使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n", 0},
        {"アルファ付き 32bit カラーフォーマットは %s です", {kA8888, kA4444, {}},
         "使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n", 0},
        {"アルファテスト用 16bit カラーフォーマットは %s です", {kA1555, kA8888, kA4444},
         "使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n", 0},
        {"アルファテスト用 32bit カラーフォーマットは %s です", {kA8888, kA1555, kA4444},
         "使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n", 0},
    };
    // Rows run in order so rows[0] is set before a later row copies it; row 0 has a failure
    // message, so it never copies itself.
    for (int row = 0; row < 6; ++row) {
        const FormatCandidate* chosen = Choose(kColourRows[row].candidates, 0);
        // Ends the table with -1, which fails CreateDevice9 and sends SetupGraphicsDevice to the
        // software path.
        if (chosen == nullptr && kColourRows[row].failure != nullptr) {
            WriteLog(kColourRows[row].failure);
            return -1;
        }
        // Example: X8R8G8B8 refused and row 0 chose R5G6B5, so row 1 becomes R5G6B5 and logs
        // "V_D3DFMT_R5G6B5" through FormatName.
        rows[row] = chosen != nullptr ? chosen->format : rows[0];
        WriteLogFormat(kColourRows[row].line,
                       chosen != nullptr ? chosen->name : FormatName(rows[0], 0));
    }

    static const char* const kDxtLines[5] = {
        "ＤＸＴ１テクスチャフォーマットは%s", "ＤＸＴ２テクスチャフォーマットは%s",
        "ＤＸＴ３テクスチャフォーマットは%s", "ＤＸＴ４テクスチャフォーマットは%s",
        "ＤＸＴ５テクスチャフォーマットは%s"};
    static const char* const kDxtNames[5] = {" V_D3DFMT_DXT1 です", " V_D3DFMT_DXT2 です",
                                             " V_D3DFMT_DXT3 です", " V_D3DFMT_DXT4 です",
                                             " V_D3DFMT_DXT5 です"};
    const V_D3DFORMAT kDxt[5] = {V_D3DFMT_DXT1, V_D3DFMT_DXT2, V_D3DFMT_DXT3, V_D3DFMT_DXT4,
                                 V_D3DFMT_DXT5};
    // A refused DXT1 takes the 16-bit alpha-test format and DXT2 to DXT5 take the 32-bit alpha
    // format, so these positions hold a format that was accepted for a colour row.
    for (int i = 0; i < 5; ++i) {
        bool accepted = Accepts(0, kDxt[i]);
        rows[kTextureDxt1 + i] = accepted ? kDxt[i] : rows[i == 0 ? kTexture16AlphaTest : kTexture32Alpha];
        WriteLogFormat(kDxtLines[i], accepted ? kDxtNames[i] : "使えません");
    }

    // The 16-bit render target first tries the back buffer's own 16-bit layout: with an X1R5G5B5
    // back buffer the order is X1R5G5B5, R5G6B5, X8R8G8B8.
    bool backIs565 = g_GraphicsDevice.backBufferFormat == V_D3DFMT_R5G6B5;
    const FormatRow kTargetRows[3] = {
        {"描画用 16bit カラーフォーマットは %s です",
         {backIs565 ? FormatCandidate{V_D3DFMT_R5G6B5, "D3DFMT_R5G6B5"}
                    : FormatCandidate{V_D3DFMT_X1R5G5B5, "V_D3DFMT_R5G5B5"},
          backIs565 ? FormatCandidate{V_D3DFMT_X1R5G5B5, "D3DFMT_R5G5B5"}
                    : FormatCandidate{V_D3DFMT_R5G6B5, "V_D3DFMT_R5G6B5"},
          kX888},
         "使用できる描画用 16bit カラーフォーマットがありませんでした\n", 0},
        {"描画用 32bit カラーフォーマットは %s です",
         {kX888, {V_D3DFMT_R5G6B5, "D3DFMT_R5G6B5"}, {V_D3DFMT_X1R5G5B5, "D3DFMT_R5G5B5"}},
         "使用できる描画用 32bit カラーフォーマットがありませんでした\n", 0},
        {"描画用アルファ付き 32bit カラーフォーマットは %s です",
         {kA8888, {V_D3DFMT_A4R4G4B4, "D3DFMT_A4R4G4B4"}, {}},
         "使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした\n", 0},
    };
    // Probed with render-target usage; a refused row logs its message, stores 0 and lets creation
    // go on.
    for (int i = 0; i < 3; ++i) {
        const FormatCandidate* chosen = Choose(kTargetRows[i].candidates, V_D3DUSAGE_RENDERTARGET);
        if (chosen == nullptr) {
            WriteLog(kTargetRows[i].failure);
            rows[kTextureTarget16 + i] = 0;
            continue;
        }
        rows[kTextureTarget16 + i] = chosen->format;
        WriteLogFormat(kTargetRows[i].line, chosen->name);
    }
    // A colour depth of 32 picks the 32-bit rows; any other value picks the 16-bit rows.
    bool depth32 = g_ScreenSettings.colorDepth == 32;
    rows[kTextureTargetScreen] = depth32 ? rows[kTextureTarget32] : rows[kTextureTarget16];
    rows[kTextureAlphaTestScreen] = depth32 ? rows[kTexture32AlphaTest] : rows[kTexture16AlphaTest];
    return 0;
}

// Takes the first of D16, D24X8 and D32 that matches the back-buffer format, passed as both
// adapter and render-target format; CreateZBuffer uses the stored depthFormat, and -1 here fails
// CreateDevice9.
int ChooseDepthFormat() {
    static const FormatCandidate kDepths[3] = {{V_D3DFMT_D16, "D3DFMT_D16"},
                                               {V_D3DFMT_D24X8, "D3DFMT_D24X8"},
                                               {V_D3DFMT_D32, "D3DFMT_D32"}};
    V_D3DFORMAT back = g_GraphicsDevice.backBufferFormat;
    for (const FormatCandidate& candidate : kDepths) {
        if (V_SUCCEEDED(g_GraphicsDevice.direct3D->CheckDepthStencilMatch(
                Adapter(), V_D3DDEVTYPE_HAL, back, back, candidate.format))) {
            g_GraphicsDevice.textureFormats.depthFormat = candidate.format;
            WriteLogFormat("Ｚバッファのフォーマットは %s です", candidate.name);
            return 0;
        }
    }
    WriteLog("使用できる Zバッファフォーマットが見つかりませんでした\n");
    return -1;
}

// Surfaces and the swap chain go before the device they came from; Direct3D and DirectDraw are
// kept.
void ReleaseDeviceObjects() {
    ReleaseObject(&g_GraphicsDevice.depthSurface);
    ReleaseObject(&g_GraphicsDevice.subBackBuffer);
    ReleaseObject(&g_GraphicsDevice.backBuffer);
    ReleaseObject(&g_GraphicsDevice.swapChain);
    ReleaseObject(&g_GraphicsDevice.device);
}

}  // namespace

// Stores the DirectDraw object only after Initialize succeeds, so a failure leaves directDraw null
// and returns -1.
int CreateDirectDraw() {
    ReleaseObject(&g_GraphicsDevice.directDraw);
    WriteLog("DirectDraw オブジェクトの取得を行います....  ");
    void* object = nullptr;
    if (V_FAILED(V_DirectDrawCreateEx(nullptr, &object, V_IID_IDirectDraw7, nullptr)) ||
        object == nullptr) {
        WriteLog("オブジェクトの取得に失敗しました\n");
        return -1;
    }
    auto* directDraw = static_cast<V_IDirectDraw7*>(object);
    WriteLog("成功\n");
    WriteLog("引き続き初期化処理... ");
    if (V_FAILED(directDraw->Initialize(nullptr))) {
        WriteLog("DirectDrawオブジェクトの初期化に失敗しました\n");
        directDraw->Release();
        return -1;
    }
    WriteLog("初期化に成功しました\n");
    g_GraphicsDevice.directDraw = directDraw;
    // Normal cooperative level with no exclusive mode; FPU preservation follows keepFpuState, as
    // the device's FPU_PRESERVE flag does.
    directDraw->SetCooperativeLevel(
        GetDeviceWindow(),
        V_DDSCL_NORMAL | (g_GraphicsDevice.settings.keepFpuState ? V_DDSCL_FPUPRESERVE : 0));
    // The optional primary-surface test creates the surface, takes and returns its DC and releases
    // it; its outcome does not change the result.
    if (g_GraphicsDevice.settings.primarySurfaceTest) {
        V_DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = V_DDSD_CAPS;
        desc.ddsCaps[0] = V_DDSCAPS_PRIMARYSURFACE | V_DDSCAPS_3DDEVICE;
        V_IDirectDrawSurface7* surface = nullptr;
        if (V_SUCCEEDED(directDraw->CreateSurface(&desc, &surface, nullptr)) && surface != nullptr) {
            V_HDC dc = nullptr;
            if (V_SUCCEEDED(surface->GetDC(&dc))) surface->ReleaseDC(dc);
            surface->Release();
        }
    }
    return 0;
}

// Direct3DCreate9 is looked up in the module that SetupGraphicsDevice loads first, so that module
// must already be loaded.
int CreateDirect3D() {
    ReleaseObject(&g_GraphicsDevice.direct3D);
    WriteLog("IDirect3D9 オブジェクトを取得します.... ");
    auto create = reinterpret_cast<V_IDirect3D9* (*)(V_UINT)>(
        V_GetProcAddress(g_GraphicsDevice.module, "Direct3DCreate9"));
    if (create == nullptr) {
        WriteLog("Direct3DCreate9 APIのアドレス取得に失敗しました\n");
        return -1;
    }
    g_GraphicsDevice.direct3D = create(V_D3D_SDK_VERSION);
    if (g_GraphicsDevice.direct3D == nullptr) {
        WriteLog("IDirect3D9 オブジェクトの取得に失敗しました\n");
        return -1;
    }
    WriteLog("成功\n");
    return 0;
}

// Needs Direct3D, releases any earlier device objects, builds the present parameters, creates the
// device (hardware-capable first, then software vertex processing), then reads caps, the
// back-buffer format, the depth format and the texture table. A failure after the device exists
// returns -1 with the device still stored for the caller to release.
int CreateDevice9() {
    V_IDirect3D9* direct3D = g_GraphicsDevice.direct3D;
    if (direct3D == nullptr) return -1;
    ReleaseDeviceObjects();
    WriteLog("IDirect3DDevice9 オブジェクトを取得します.... ");
    DeviceCreationSettings& settings = g_GraphicsDevice.settings;

    V_D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = static_cast<V_UINT>(ScreenWidth());
    parameters.BackBufferHeight = static_cast<V_UINT>(ScreenHeight());
    parameters.BackBufferCount = 1;
    parameters.hDeviceWindow = GetDeviceWindow();
    // No automatic depth buffer: CreateZBuffer makes and sets its own depth surface.
    parameters.EnableAutoDepthStencil = V_FALSE;
    parameters.PresentationInterval =
        g_ScreenSettings.noVSync ? V_D3DPRESENT_INTERVAL_IMMEDIATE : V_D3DPRESENT_INTERVAL_ONE;

    // In a window the back buffer takes the desktop format of adapter 0 and colorDepth follows it,
    // so the screen aliases of the texture table match the desktop; a format not listed leaves
    // colorDepth as it was.
    if (IsWindowedMode()) {
        V_D3DDISPLAYMODE mode{};
        direct3D->GetAdapterDisplayMode(0, &mode);
        // A 32-bit screen asked for by a mode change on a desktop of fewer bits keeps its depth
        // where the device can render to a 32-bit back buffer, rather than silently losing
        // colour; otherwise the window takes the desktop's format.
        if (g_ScreenState.depthAsked == 32 && g_ScreenSettings.colorDepth == 32 &&
            mode.Format != V_D3DFMT_X8R8G8B8 &&
            V_SUCCEEDED(direct3D->CheckDeviceFormat(0, V_D3DDEVTYPE_HAL, mode.Format,
                                                    V_D3DUSAGE_RENDERTARGET, V_D3DRTYPE_SURFACE,
                                                    V_D3DFMT_X8R8G8B8)))
            mode.Format = V_D3DFMT_X8R8G8B8;
        parameters.BackBufferFormat = mode.Format;
        if (mode.Format == V_D3DFMT_X8R8G8B8) g_ScreenSettings.colorDepth = 32;
        else if (mode.Format == V_D3DFMT_R5G6B5 || mode.Format == V_D3DFMT_X1R5G5B5 ||
                 mode.Format == V_D3DFMT_A1R5G5B5)
            g_ScreenSettings.colorDepth = 16;
        parameters.Windowed = V_TRUE;
    } else {
        // Full screen: a depth of 0 counts as 16, and 16 prefers R5G6B5 when the adapter lists any
        // modes for it, else X1R5G5B5; depths other than 16 and 32 fail.
        int depth = g_ScreenSettings.colorDepth != 0 ? g_ScreenSettings.colorDepth : 16;
        if (depth == 16) {
            parameters.BackBufferFormat =
                direct3D->GetAdapterModeCount(Adapter(), V_D3DFMT_R5G6B5) != 0 ? V_D3DFMT_R5G6B5
                                                                               : V_D3DFMT_X1R5G5B5;
        } else if (depth == 32) {
            parameters.BackBufferFormat = V_D3DFMT_X8R8G8B8;
        } else {
            WriteLog("非対応のバックバッファービット深度が指定されました\n");
            return -1;
        }
        parameters.Windowed = V_FALSE;
        parameters.FullScreen_RefreshRateInHz = static_cast<V_UINT>(g_ScreenSettings.refreshRate);
    }

    // The type is stepped down until the back-buffer format accepts it, then further until D16
    // does. Example: 8 asked, colour accepts 4, D16 accepts 2, so the type is 2. Writing type and
    // quality back makes CreateZBuffer and CreateSubBackBuffer match the back buffer.
    if (settings.multiSampleType != 0) {
        uint32_t type = settings.multiSampleType;
        V_DWORD colorLevels = 0, depthLevels = 0;
        while (type > 0 && V_FAILED(direct3D->CheckDeviceMultiSampleType(
                               0, V_D3DDEVTYPE_HAL, parameters.BackBufferFormat,
                               parameters.Windowed, type, &colorLevels)))
            --type;
        while (type > 0 && V_FAILED(direct3D->CheckDeviceMultiSampleType(
                               0, V_D3DDEVTYPE_HAL, V_D3DFMT_D16, parameters.Windowed, type,
                               &depthLevels)))
            --type;
        if (type == 0) {
            settings.multiSampleQuality = 0;
        } else {
            V_DWORD levels = colorLevels < depthLevels ? colorLevels : depthLevels;
            // A reported level count of 0 is treated as 1, so the quality is then clamped to 0.
            if (levels == 0) levels = 1;
            if (settings.multiSampleQuality > levels - 1) settings.multiSampleQuality = levels - 1;
        }
        settings.multiSampleType = type;
    }
    bool multisampled = settings.multiSampleType != 0;
    parameters.MultiSampleType = settings.multiSampleType;
    parameters.MultiSampleQuality = settings.multiSampleQuality;
    // A multisampled back buffer needs the discard swap effect and cannot be lockable; only
    // without multisampling is it copied and lockable.
    parameters.SwapEffect = multisampled ? V_D3DSWAPEFFECT_DISCARD : V_D3DSWAPEFFECT_COPY;
    parameters.Flags = multisampled ? 0 : V_D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;

    V_DWORD optional = (settings.multithreaded ? static_cast<V_DWORD>(V_D3DCREATE_MULTITHREADED) : 0u) |
                       (settings.keepFpuState ? static_cast<V_DWORD>(V_D3DCREATE_FPU_PRESERVE) : 0u);
    // CreateDevice may write into the present parameters, so the software retry starts again from
    // this copy.
    V_D3DPRESENT_PARAMETERS kept = parameters;
    bool created = false;
    g_GraphicsDevice.shaderModel = 0;
    // HAL caps decide the mode: both shader versions at least 2.0 give mixed vertex processing,
    // otherwise software; forceSoftwareVertexProcessing skips straight to the software attempt.
    if (!settings.forceSoftwareVertexProcessing) {
        V_D3DCAPS9 caps{};
        direct3D->GetDeviceCaps(Adapter(), V_D3DDEVTYPE_HAL, &caps);
        // The low 16 bits hold major and minor: a version of 0xFFFE0300 masks to 0x0300, which
        // passes 0x0200.
        g_GraphicsDevice.shaderModel = (caps.VertexShaderVersion & 0xFFFF) >= 0x0200 &&
                                       (caps.PixelShaderVersion & 0xFFFF) >= 0x0200;
        V_DWORD behaviour = (g_GraphicsDevice.shaderModel ? static_cast<V_DWORD>(V_D3DCREATE_MIXED_VERTEXPROCESSING)
                                                          : static_cast<V_DWORD>(V_D3DCREATE_SOFTWARE_VERTEXPROCESSING)) |
                            optional;
        created = V_SUCCEEDED(direct3D->CreateDevice(Adapter(), V_D3DDEVTYPE_HAL,
                                                     GetDeviceWindow(), behaviour, &parameters,
                                                     &g_GraphicsDevice.device));
        if (created) WriteLog("ハードウエア頂点演算を使用します\n");
    }
    if (!created) {
        // The retry always uses software vertex processing, so shaderModel is reset and shader use
        // stays off.
        g_GraphicsDevice.shaderModel = 0;
        parameters = kept;
        if (V_FAILED(direct3D->CreateDevice(Adapter(), V_D3DDEVTYPE_HAL, GetDeviceWindow(),
                                            V_D3DCREATE_SOFTWARE_VERTEXPROCESSING | optional,
                                            &parameters, &g_GraphicsDevice.device))) {
            g_GraphicsDevice.device = nullptr;
            WriteLog("Direct3DDevice9 の作成に失敗しました\n");
            return -1;
        }
        WriteLog("ソフトウエア頂点演算を使用します\n");
    }
    V_IDirect3DDevice9* device = g_GraphicsDevice.device;

    ForgetCurrentDeviceObjects();
    device->SetRenderState(V_D3DRS_ZENABLE, V_TRUE);
    V_D3DCOLOR background = GetBackgroundColorRGB() & 0x00FFFFFF;
    // The window is cleared to the background colour through three present cycles, and the back
    // buffer is left cleared for the first frame.
    for (int i = 0; i < 3; ++i) {
        device->Clear(0, nullptr, V_D3DCLEAR_TARGET, background, 1.0f, 0);
        device->Present(nullptr, nullptr, GetDeviceWindow(), nullptr);
    }
    device->Clear(0, nullptr, V_D3DCLEAR_TARGET, background, 1.0f, 0);

    // The first back buffer of swap chain 0 and the chain itself are kept for later drawing.
    if (V_FAILED(device->GetBackBuffer(0, 0, V_D3DBACKBUFFER_TYPE_MONO,
                                       &g_GraphicsDevice.backBuffer)) ||
        V_FAILED(device->GetSwapChain(0, &g_GraphicsDevice.swapChain))) {
        g_GraphicsDevice.backBuffer = nullptr;
        g_GraphicsDevice.swapChain = nullptr;
        WriteLog("Direct3DDevice9 の作成に失敗しました\n");
        return -1;
    }
    WriteLog("成功\n");

    V_D3DCAPS9& caps = g_GraphicsDevice.caps;
    device->GetDeviceCaps(&caps);
    // Shader flags require shaderModel too, so a software-vertex device reports no 2.0 shaders
    // even when its caps list them.
    g_GraphicsDevice.vertexShader20 =
        g_GraphicsDevice.shaderModel && (caps.VertexShaderVersion & 0xFFFF) >= 0x0200;
    g_GraphicsDevice.pixelShader20 =
        g_GraphicsDevice.shaderModel && (caps.PixelShaderVersion & 0xFFFF) >= 0x0200;
    g_GraphicsDevice.blendOperation = (caps.PrimitiveMiscCaps & V_D3DPMISCCAPS_BLENDOP) != 0;
    // A size of 0 is read as 256; the smaller side limits textures: 4096 by 2048 gives 2048.
    int maxWidth = caps.MaxTextureWidth != 0 ? static_cast<int>(caps.MaxTextureWidth) : 256;
    int maxHeight = caps.MaxTextureHeight != 0 ? static_cast<int>(caps.MaxTextureHeight) : 256;
    g_GraphicsDevice.maxTextureSize = maxWidth < maxHeight ? maxWidth : maxHeight;
    g_RenderStates.diffuseSource = 255;
    g_RenderStates.specularSource = 255;

    V_D3DADAPTER_IDENTIFIER9 identifier{};
    direct3D->GetAdapterIdentifier(0, 0, &identifier);
    // The last byte of each name array is set to the terminator before the strings are logged.
    identifier.Driver[sizeof identifier.Driver - 1] = '\0';
    identifier.Description[sizeof identifier.Description - 1] = '\0';
    WriteLogFormat("Driver:%s  Description:%s", identifier.Driver, identifier.Description);

    V_D3DSURFACE_DESC desc{};
    g_GraphicsDevice.backBuffer->GetDesc(&desc);
    // The real back-buffer format is stored before ChooseDepthFormat and the texture table, which
    // check formats against it.
    g_GraphicsDevice.backBufferFormat = desc.Format;
    const char* formatName = desc.Format == V_D3DFMT_X8R8G8B8   ? "D3DFMT_X8R8G8B8"
                             : desc.Format == V_D3DFMT_R5G6B5   ? "D3DFMT_R5G6B5"
                             : desc.Format == V_D3DFMT_X1R5G5B5 ? "D3DFMT_X1R5G5B5"
                                                                : nullptr;
    // An unlisted back-buffer format is logged by number and creation goes on under the name
    // D3DFMT_UNKNOWN.
    if (formatName == nullptr) {
        WriteLogFormat("バックバッファが対応していないフォーマット %d です",
                       static_cast<int>(desc.Format));
        formatName = "D3DFMT_UNKNOWN";
    }
    WriteLogFormat("画面のフォーマットは %s です", formatName);

    if (ChooseDepthFormat() != 0) return -1;
    return BuildTextureFormatTable();
}

// Makes a depth surface with the chosen depth format and the back buffer's multisample settings
// and sets it on the device; its size is stored in depthWidth and depthHeight.
int CreateZBuffer() {
    V_IDirect3DDevice9* device = g_GraphicsDevice.device;
    if (device == nullptr) return -1;
    ReleaseObject(&g_GraphicsDevice.depthSurface);
    // Each side is rounded up to a power of two covering the screen: 800 by 600 gives 1024 by
    // 1024.
    int width = 1, height = 1;
    while (width < ScreenWidth()) width <<= 1;
    while (height < ScreenHeight()) height <<= 1;
    if (V_FAILED(device->CreateDepthStencilSurface(
            static_cast<V_UINT>(width), static_cast<V_UINT>(height),
            g_GraphicsDevice.textureFormats.depthFormat, g_GraphicsDevice.settings.multiSampleType,
            g_GraphicsDevice.settings.multiSampleQuality, V_FALSE, &g_GraphicsDevice.depthSurface,
            nullptr))) {
        g_GraphicsDevice.depthSurface = nullptr;
        return -1;
    }
    g_GraphicsDevice.depthWidth = width;
    g_GraphicsDevice.depthHeight = height;
    // A surface the device will not take is released, so depthSurface stays null on any failure.
    if (V_FAILED(device->SetDepthStencilSurface(g_GraphicsDevice.depthSurface))) {
        ReleaseObject(&g_GraphicsDevice.depthSurface);
        return -1;
    }
    return 0;
}

// A screen-sized render target with the back buffer's format and multisample settings; on failure
// the pointer stays null and -1 is returned.
int CreateSubBackBuffer() {
    V_IDirect3DDevice9* device = g_GraphicsDevice.device;
    if (device == nullptr) return -1;
    ReleaseObject(&g_GraphicsDevice.subBackBuffer);
    if (V_FAILED(device->CreateRenderTarget(
            static_cast<V_UINT>(ScreenWidth()), static_cast<V_UINT>(ScreenHeight()),
            g_GraphicsDevice.backBufferFormat, g_GraphicsDevice.settings.multiSampleType,
            g_GraphicsDevice.settings.multiSampleQuality, V_FALSE,
            &g_GraphicsDevice.subBackBuffer, nullptr))) {
        g_GraphicsDevice.subBackBuffer = nullptr;
        WriteLog("サブバックバッファの作成に失敗しました\n");
        return -1;
    }
    return 0;
}

// Order: load d3d9.dll, make DirectDraw (its failure unloads the module and returns -1), then
// unless software is forced try Direct3D, the device and the Z buffer. Success sets up shaders and
// returns 0; otherwise the device path's objects are released and the software path keeps
// DirectDraw.
int SetupGraphicsDevice() {
    g_GraphicsDevice.module = V_LoadLibraryA("d3d9.dll");
    if (g_GraphicsDevice.module == nullptr) {
        WriteLog("d3d9.dll の読み込みに失敗しました\n");
        return -1;
    }
    if (CreateDirectDraw() != 0) {
        V_FreeLibrary(g_GraphicsDevice.module);
        g_GraphicsDevice.module = nullptr;
        return -1;
    }
    // Cleared before the attempt so any failure below leaves the software path selected.
    g_ScreenSettings.useDirect3D = 0;
    if (!g_ScreenSettings.softwareForced) {
        if (CreateDirect3D() == 0 && CreateDevice9() == 0 && CreateZBuffer() == 0) {
            g_ScreenSettings.useDirect3D = 1;
            SetupShaders();
            // Vertex declarations are made only when shader setup reports a programmable pipeline.
            if (g_ShaderState.programmable) CreateVertexDeclarations();
            return 0;
        }
        // Everything taken on the way is given back before the software path.
        ReleaseObject(&g_GraphicsDevice.depthSurface);
        ReleaseObject(&g_GraphicsDevice.backBuffer);
        ReleaseObject(&g_GraphicsDevice.swapChain);
        ReleaseObject(&g_GraphicsDevice.device);
        ReleaseObject(&g_GraphicsDevice.direct3D);
    }
    // The software path in full screen switches the display mode and returns that switch's result.
    if (IsWindowedMode()) return 0;
    return ChangeToFullScreenMode();
}

// Textures, model objects, vertex declarations and shaders go before the device that made them;
// the display mode is restored only on the software path. The scene is then marked closed with no
// render target, so a later setup starts without stale device state. Always returns 0.
int TerminateGraphicsDevice() {
    ReleaseSourceKeyTexture();
    ReleaseModelDeviceObjects();
    ReleaseVertexDeclarations();
    ReleaseShaderObjects();
    if (!g_ScreenSettings.useDirect3D) RestoreDisplayMode();
    ReleaseDeviceObjects();
    ReleaseObject(&g_GraphicsDevice.direct3D);
    ReleaseObject(&g_GraphicsDevice.directDraw);
    if (g_GraphicsDevice.module != nullptr) V_FreeLibrary(g_GraphicsDevice.module);
    g_GraphicsDevice.module = nullptr;
    FreeDisplayModeList();
    g_RenderStates.sceneOpen = 0;
    g_RenderStates.renderTarget = nullptr;
    return 0;
}
