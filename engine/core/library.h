// Library start and end and the system information written at start-up.
#pragma once

int InitLibrary();
// -1 (see EndRefusedOnThisThread) on another thread than the window's, else 0.
int EndLibrary();
// True, after a log line, when the library runs and the calling thread is not the one that
// made its window: the end waits for the window's messages, which only that thread receives.
bool EndRefusedOnThisThread();
int LogSystemInfo();

// The library's version string, as logged at start-up.
extern const char kLibraryVersion[];

// 1 once a fatal exit has begun: waits inside the library end are bounded from then on.
int IsFatalExitRunning();
