// Start and end of the graphics system and the draw target.
#include "graphics/screen.h"

#include <cstring>

#include "core/core.h"
#include "core/core_services.h"
#include "draw/draw.h"
#include "draw/draw_services.h"
#include "draw/draw_settings.h"
#include "draw/vertex_batch.h"
#include "draw/mask.h"
#include "draw/model.h"
#include "graphics/camera.h"
#include "graphics/device.h"
#include "graphics/graph_handle.h"
#include "graphics/graphics_services.h"
#include "graphics/light.h"
#include "graphics/render_state.h"
#include "graphics/screen_env.h"
#include "graphics/shader.h"

// Screen images for the software path: the primary image, its two companions and the image that
// draws currently go to.
ScreenImages g_ScreenImages;
ScreenState g_ScreenState;

// Rebuilds the software screen images at the current screen size. Any images from before are
// released first, so a repeated call replaces them.
int CreatePrimaryMemImg() {
    int width = 0;
    int height = 0;
    GetScreenSize(&width, &height);
    int type = GetColorBitDepth() == 16 ? kMemImgR5G6B5 : kMemImgX8R8G8B8;
    ScreenImages& images = g_ScreenImages;
    ReleaseMemImg(&images.primary);
    // The primary image is required; if it cannot be created, the program ends.
    if (CreateScreenDepthMemImg(&images.primary, width, height, -1) != 0)
        GraphicsFatalExit("プライマリサーフェス用の MEMIMG の作成に失敗しました");
    // The companions: an alpha-carrying screen image and a single-channel mask of the same size.
    for (MEMIMG& companion : images.companions) ReleaseMemImg(&companion);
    CreateMemImg(&images.companions[0], width, height, -1, 0, type, 0, 1, 0, nullptr);
    CreateMemImg(&images.companions[1], width, height, -1, 0, kMemImgChannel8, 0, 0, 0, nullptr);
    // From here on, draws go to the new primary.
    FillMemImgWithBackground(&images.primary);
    images.drawSurface = &images.primary;
    return 0;
}

// An extra target is used first if set, then the sub back buffer, then the back buffer.
V_IDirect3DSurface9* GetScreenTargetSurface() {
    if (g_ScreenState.extraTarget != nullptr) return g_ScreenState.extraTarget;
    if (g_GraphicsDevice.subBackBuffer != nullptr) return g_GraphicsDevice.subBackBuffer;
    return g_GraphicsDevice.backBuffer;
}

// A graph draws into the surface of its first piece, with the origin being that piece's texture
// position minus its position. For example, a piece at x 0 stored at texture x 64 gives originX
// 64. A graph with no pieces gives null, and SwitchDrawTarget then falls back to the screen
// surface.
V_IDirect3DSurface9* GetTargetSurface(const GraphRecord* record, int* originX, int* originY) {
    *originX = 0;
    *originY = 0;
    if (record == nullptr) return GetScreenTargetSurface();
    if (record->pieceCount <= 0 || record->pieces == nullptr) return nullptr;
    const PieceDrawRecord& first = record->pieces[0];
    *originX = first.textureX - first.x;
    *originY = first.textureY - first.y;
    return first.piece->surface;
}

// Does nothing once initialised. Missing settings default to 640x480 at 16 bits, and full-screen
// 320x240 runs as 640x480 with doubled set.
int InitGraphics() {
    ScreenSettings& screen = g_ScreenSettings;
    if (screen.initialised) return 0;
    g_GraphTable.count = 0;
    g_GraphTable.highWater = 0;
    if (screen.width == 0) screen.width = 640;
    if (screen.height == 0) screen.height = 480;
    if (screen.colorDepth == 0) screen.colorDepth = 16;
    if (!IsWindowedMode() && screen.width == 320 && screen.height == 240) {
        g_ScreenState.doubled = 1;
        screen.width = 640;
        screen.height = 480;
    }
    // A failed device setup is undone by EndGraphics. Because initialised is still 0, EndGraphics
    // only releases the device objects taken so far.
    if (SetupGraphicsDevice() != 0) {
        EndGraphics();
        return -1;
    }
    screen.initialised = 1;
    // Only the software path needs the in-memory screen images, and only the Direct3D path sets up
    // the vertex batch.
    if (!screen.useDirect3D) CreatePrimaryMemImg();
    InitMemImgTables();
    InitDrawSettings();
    if (screen.useDirect3D) SetupVertexBatch();
    InitFontSystem();
    return 0;
}

int EndGraphics() {
    // Fonts are ended first, whether or not the system was started.
    EndFonts();
    ScreenSettings& screen = g_ScreenSettings;
    if (!screen.initialised) {
        // A failed start gives back what it took: the DirectDraw object and the loaded module.
        if (g_GraphicsDevice.directDraw != nullptr || g_GraphicsDevice.module != nullptr)
            TerminateGraphicsDevice();
        return 0;
    }
    DeleteAllGraphs();
    DeleteAllShaders();
    EndMaskScreen();
    DeleteAllMasks();
    DeleteAllLights();
    // The default light is deleted on its own, then recorded as none with -1.
    if (g_LightTable.defaultLight > 0) DeleteLight(g_LightTable.defaultLight);
    g_LightTable.defaultLight = -1;
    ArmPresentTimer(0);
    g_ScreenState.presentTimerArmed = 0;
    // The device is terminated before the memory images are released. drawSurface is then cleared
    // so that nothing points into the freed primary.
    TerminateGraphicsDevice();
    ReleaseMemImg(&g_ScreenImages.primary);
    for (MEMIMG& companion : g_ScreenImages.companions) ReleaseMemImg(&companion);
    g_ScreenImages.drawSurface = nullptr;
    FreeShaderPack();
    // depthAsked is cleared here. This is why ChangeScreenMode reads it before calling EndGraphics
    // and sets it again afterwards.
    g_ScreenState.depthAsked = 0;
    screen.initialised = 0;
    return 0;
}

// Targets -2, -3, -4 and -5 are screens. Any other value must name a graph whose image is
// drawable; otherwise the call returns -1 and nothing changes.
int SetDrawTarget(int target) {
    if (!g_ScreenSettings.initialised) return -1;
    GraphRecord* record = nullptr;
    bool screenTarget = target == -4 || target == -2 || target == -3 || target == -5;
    if (!screenTarget) {
        record = GetGraphRecord(target);
        if (record == nullptr || record->image == nullptr || !record->image->desc.drawable)
            return -1;
        // What is drawn into it from now on is the program's.
        NoteGraphPixels(record, kPixelsFromProgram);
    }
    WaitWhileInactive();
    return SwitchDrawTarget(target, record);
}

// Switches without the checks SetDrawTarget makes; LeaveDeletedDrawTarget relies on this to reach
// the back screen directly.
int SwitchDrawTarget(int target, GraphRecord* record) {
    DrawSettings& s = g_DrawSettings;
    // Mask-screen use is off while the target changes and comes back afterwards.
    const int maskUse = GetUseMaskScreen();
    SetUseMaskScreen(0);
    const MaskScreen& mask = g_MaskScreen;
    if (!g_ScreenSettings.useDirect3D) {
        // On the software path, an active mask image takes the draws; otherwise they go to the
        // graph's view or the primary.
        if (mask.active && IsMemImgValid(&mask.image))
            g_ScreenImages.drawSurface = const_cast<MEMIMG*>(&mask.image);
        else
            g_ScreenImages.drawSurface =
                record != nullptr ? &record->view : &g_ScreenImages.primary;
    } else {
        // Pending vertices are flushed before the scene ends, so they reach the old target.
        FlushPendingVertices();
        EndDeviceScene();
        // The bound texture is dropped when the target changes. The blend state is marked dirty
        // only when a texture was actually bound.
        if (g_RenderStates.texture != nullptr || g_RenderStates.force) {
            FlushPendingVertices();
            g_RenderStates.stageDirty = 1;
            if (g_RenderStates.texture != nullptr) g_RenderStates.blendDirty = 1;
            g_RenderStates.texture = nullptr;
        }
        int originX = 0, originY = 0;
        V_IDirect3DSurface9* surface = GetTargetSurface(record, &originX, &originY);
        if (surface == nullptr) surface = GetScreenTargetSurface();
        // The mask screen takes the draws at the target's own coordinates.
        if (mask.active && mask.screenSurface != nullptr) {
            surface = mask.screenSurface;
            originX = originY = 0;
        }
        SetRenderTargetSurface(surface);
        g_RenderStates.originX = originX;
        g_RenderStates.originY = originY;
    }
    int oldWidth = s.targetWidth;
    int oldHeight = s.targetHeight;
    s.drawTarget = target;
    if (target == -4) {
        ArmPresentTimer(1);
        g_ScreenState.presentTimerArmed = 1;
    }
    // Targets -3 and -5 keep the size of the previous target.
    if (target != -3 && target != -5) GetGraphSize(target, &s.targetWidth, &s.targetHeight);
    // A new size resets the draw area to the whole target, while an unchanged size re-applies the
    // area already set.
    if (s.targetWidth != oldWidth || s.targetHeight != oldHeight) {
        SetDrawArea(0, 0, s.targetWidth, s.targetHeight);
    } else {
        SetDrawArea(s.drawArea.left, s.drawArea.top, s.drawArea.right, s.drawArea.bottom);
    }
    ResetTargetTransforms(s.targetWidth, s.targetHeight);
    SetUseMaskScreen(maskUse);
    return 0;
}

int GetDrawTarget() { return g_DrawSettings.drawTarget; }

void LeaveDeletedDrawTarget(int handle) {
    // Negative handles never match, so only a graph that is the current target moves the draws
    // away.
    if (!g_ScreenSettings.initialised || handle < 0 || g_DrawSettings.drawTarget != handle) return;
    // Drawing must not go on into the record or the textures that are about to be freed: it
    // goes to the back screen, where a program's frames are drawn.
    SwitchDrawTarget(-2, nullptr);
}

int SetGraphRestoreCallback(void (*callback)()) {
    g_DrawSettings.graphRestoreCallback = callback;
    // The flag stays set even for a null callback, and RestoreGraphsAfterLoss then uses
    // RestoreGraphs.
    g_DrawSettings.graphRestoreRegistered = 1;  // null selects the built-in restore
    return 0;
}

int IsGraphRestoreCallbackSet() { return g_DrawSettings.graphRestoreRegistered; }

int RestoreGraphsAfterLoss() {
    if (g_DrawSettings.graphRestoreCallback != nullptr) {
        g_DrawSettings.graphRestoreCallback();
    } else {
        RestoreGraphs();
    }
    // Model textures and fonts are reloaded whichever restore ran.
    ReloadModelTextures();
    RecreateAllFonts();
    return 0;
}
