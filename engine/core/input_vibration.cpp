// Device re-acquisition on activation changes, joypad vibration and the two input flags.
#include "core/core.h"
#include "core/input.h"
#include "core/window.h"

namespace {

// The set and clear functions send these messages to the main window with 1 or 0 as the first
// parameter and return the window's reply.
constexpr V_UINT kInputFlagMessageA = 0x46F;
constexpr V_UINT kInputFlagMessageB = 0x470;

// The power goes back to 10000, above the 5000 threshold that the periodic effect needs.
void StopVibrationOf(JoypadRecord& pad) {
    pad.vibrationOn = 0;
    pad.vibrationPower = 10000;
}

}  // namespace

// While the window is active, pads are exclusive and foreground, otherwise nonexclusive and
// background. Each pad is unacquired first because DirectInput changes the cooperative level only
// on an unacquired device. The keyboard is only reacquired, and its level stays as it is.
int ReacquireInputDevices() {
    for (int i = 0; i < g_Input.joypadCount; ++i) {
        V_IDirectInputDevice7A* device = g_Input.joypads[i].device;
        if (device == nullptr) continue;
        device->Unacquire();
        device->SetCooperativeLevel(g_Window.mainWindow,
                                    g_Window.active ? V_DISCL_EXCLUSIVE | V_DISCL_FOREGROUND
                                                    : V_DISCL_NONEXCLUSIVE | V_DISCL_BACKGROUND);
        device->Acquire();
    }
    if (g_Input.keyboard != nullptr) {
        g_Input.keyboard->Unacquire();
        g_Input.keyboard->Acquire();
    }
    return 0;
}

int ApplyJoypadVibration() {
    if (!HasDirectInput()) return 0;
    for (int i = 0; i < g_Input.joypadCount; ++i) {
        JoypadRecord& pad = g_Input.joypads[i];
        // With the window inactive, both effects stop and their playing flags clear, so on
        // reactivation the mismatch checks below start them again.
        if (!g_Window.active) {
            if (pad.constantPlaying && pad.constantForce != nullptr) pad.constantForce->Stop();
            if (pad.periodicPlaying && pad.periodic != nullptr) pad.periodic->Stop();
            pad.constantPlaying = pad.periodicPlaying = 0;
            continue;
        }
        // Start and Stop are called only when the playing flag differs from what is wanted, so
        // repeated calls do not restart a running effect.
        if (pad.constantForce != nullptr && pad.constantPlaying != pad.vibrationOn) {
            if (pad.vibrationOn) pad.constantForce->Start(1, 0);
            else pad.constantForce->Stop();
            pad.constantPlaying = pad.vibrationOn;
        }
        // With vibration on, a power of 10000 plays the periodic effect too, while 3000 plays only
        // the constant force.
        int periodicWanted = pad.vibrationOn && pad.vibrationPower > 5000 ? 1 : 0;
        if (pad.periodic != nullptr && pad.periodicPlaying != periodicWanted) {
            if (periodicWanted) pad.periodic->Start(1, 0);
            else pad.periodic->Stop();
            pad.periodicPlaying = periodicWanted;
        }
    }
    return 0;
}

int StopJoypadVibration(int inputType) {
    if (!IsInputRunning()) {
        if (!GetClosePostedFlag()) InitInput();
        return 0;
    }
    // Widened first: the lowest type has no index one below it in an int.
    const int64_t padIndex = static_cast<int64_t>(inputType & ~kKeyboardFlag) - 1;
    // Type 1 names pad 0, and type 0 gives -1, which is rejected.
    if (padIndex < 0 || padIndex >= g_Input.joypadCount) return 0;
    JoypadRecord& pad = g_Input.joypads[padIndex];
    if (pad.device == nullptr || pad.constantForce == nullptr || !pad.vibrationOn) return 0;
    StopVibrationOf(pad);
    ApplyJoypadVibration();
    return 0;
}

int UpdateJoypadVibration() {
    int now = GetMilliseconds();
    for (int i = 0; i < g_Input.joypadCount; ++i) {
        JoypadRecord& pad = g_Input.joypads[i];
        // A negative duration vibrates until it is stopped, so its clock is not advanced.
        if (!pad.vibrationOn || pad.vibrationDuration < 0) continue;
        // Dropping the sign bit keeps the step from being negative. For example, a clock of 1000
        // and now at 1250 gives a step of 250.
        int step = (now - pad.vibrationClock) & 0x7FFFFFFF;
        pad.vibrationClock = now;
        pad.vibrationElapsed += step;
        if (pad.vibrationElapsed >= pad.vibrationDuration) StopVibrationOf(pad);
    }
    // Effects are applied for every pad, including those that stopped on this pass.
    ApplyJoypadVibration();
    return 0;
}

int SetInputFlagA() {
    return static_cast<int>(V_SendMessageA(g_Window.mainWindow, kInputFlagMessageA, 1, 0));
}
int ClearInputFlagA() {
    return static_cast<int>(V_SendMessageA(g_Window.mainWindow, kInputFlagMessageA, 0, 0));
}
int SetInputFlagB() {
    return static_cast<int>(V_SendMessageA(g_Window.mainWindow, kInputFlagMessageB, 1, 0));
}
int ClearInputFlagB() {
    return static_cast<int>(V_SendMessageA(g_Window.mainWindow, kInputFlagMessageB, 0, 0));
}
