// Starts the library's graphics on the software screen alone, without a window's start-up, for
// benchmarks of the software drawing roads (depth 0: the default).
#pragma once

#include "core/library_state.h"
#include "core/window.h"
#include "graphics/graphics_services.h"
#include "graphics/screen.h"
#include "platform/d3d9/d3d9.h"

inline bool StartSoftwareScreen(int depth = 0) {
    g_Library.initialised = 1;
    g_Window.settings.windowed = 1;
    g_Window.active = 1;
    V_D3D9SetHardwareAllowed(false);
    g_ScreenSettings = {};
    g_ScreenSettings.softwareForced = 1;
    g_ScreenSettings.colorDepth = depth;
    return InitGraphics() == 0 && g_ScreenSettings.useDirect3D == 0;
}
