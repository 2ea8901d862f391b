// Sound system start and end: the device, the primary and silent buffers, the sound lock,
// the stream refill thread and the device report in the log.
#include "core/core_services.h"
#include "core/window.h"
#include "platform/com/com_classes.h"
#include "platform/user/user.h"
#include "sound/sound_internal.h"
#include "sound/sound_services.h"

SoundSystemState g_SoundSystem;
WaveCaptureState g_WaveCapture;

namespace {

const char* YesNo(V_DWORD flags, V_DWORD bit) { return (flags & bit) ? "OK" : "NO"; }

V_BOOL OnSoundDeviceEnum(V_GUID*, const char* description, const char* module, void*) {
    WriteLogFormat("モジュール名:%15s  ドライバ記述:%s ", module, description);
    return 1;
}

void ReleaseAndClear(V_IDirectSoundBuffer*& buffer) {
    if (buffer == nullptr) return;
    buffer->Stop();
    buffer->Release();
    buffer = nullptr;
}

// Fails the start: the device object is released and the system stays stopped.
int FailStart(const char* message) {
    WriteLog(message);
    g_SoundSystem.directSound->Release();
    g_SoundSystem.directSound = nullptr;
    return -1;
}

void CreateSilentBuffer() {
    SoundSystemState& s = g_SoundSystem;
    V_WAVEFORMATEX format = {V_WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    V_DSBUFFERDESC description{};
    description.dwSize = sizeof(description);
    description.dwFlags = V_DSBCAPS_STATIC | V_DSBCAPS_GLOBALFOCUS;
    description.dwBufferBytes = 400;
    description.lpwfxFormat = &format;
    if (V_FAILED(s.directSound->CreateSoundBuffer(&description, &s.silentBuffer, nullptr))) {
        WriteLog("無音バッファの作成に失敗しました");
        s.silentBuffer = nullptr;
        return;
    }
    void* part1 = nullptr;
    void* part2 = nullptr;
    V_DWORD length1 = 0, length2 = 0;
    if (V_FAILED(s.silentBuffer->Lock(0, 400, &part1, &length1, &part2, &length2, 0))) {
        WriteLog("無音バッファのロックに失敗しました");
        s.silentBuffer->Release();
        s.silentBuffer = nullptr;
        return;
    }
    FillBytes(part1, 0, length1);
    if (part2) FillBytes(part2, 0, length2);
    s.silentBuffer->Unlock(part1, length1, part2, length2);
    s.silentBuffer->Play(0, 0, V_DSBPLAY_LOOPING);
}

void ReportSoundDevice() {
    IncreaseLogIndent();
    V_DSCAPS caps{};
    caps.dwSize = sizeof(caps);
    g_SoundSystem.directSound->GetCaps(&caps);
    WriteLog("DirectSound デバイスを列挙します\n");
    IncreaseLogIndent();
    V_HMODULE library = V_LoadLibraryA("DSOUND.DLL");
    if (library == nullptr) {
        WriteLog("DSOUND.DLL のロードに失敗しました\n");
        DecreaseLogIndent();
        DecreaseLogIndent();
        return;
    }
    auto enumerate =
        reinterpret_cast<V_HRESULT (*)(V_LPDSENUMCALLBACKA, void*)>(
            V_GetProcAddress(library, "DirectSoundEnumerateA"));
    if (enumerate == nullptr) {
        V_FreeLibrary(library);
        WriteLog("DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
        DecreaseLogIndent();
        DecreaseLogIndent();
        return;
    }
    enumerate(&OnSoundDeviceEnum, nullptr);
    DecreaseLogIndent();
    WriteLogFormat("最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                   caps.dwMaxSecondarySampleRate / 1000.0, caps.dwMinSecondarySampleRate / 1000.0);
    WriteLogFormat("総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n",
                   caps.dwTotalHwMemBytes / 1024.0, caps.dwFreeHwMemBytes / 1024.0);
    WriteLog("利用可能サンプリング精度\n");
    WriteLogFormat(" プライマリ １６bit = %s  ８bit = %s ", YesNo(caps.dwFlags, 0x8),
                   YesNo(caps.dwFlags, 0x4));
    WriteLogFormat(" セカンダリ １６bit = %s  ８bit = %s \n", YesNo(caps.dwFlags, 0x800),
                   YesNo(caps.dwFlags, 0x400));
    WriteLog("利用可能チャンネル\n");
    WriteLogFormat(" プライマリ MONO = %s  STEREO = %s ", YesNo(caps.dwFlags, 0x1),
                   YesNo(caps.dwFlags, 0x2));
    WriteLogFormat(" セカンダリ MONO = %s  STEREO = %s \n", YesNo(caps.dwFlags, 0x100),
                   YesNo(caps.dwFlags, 0x200));
    DecreaseLogIndent();
    V_FreeLibrary(library);
}

}  // namespace

namespace {

// Sound calls this thread is inside (the start and the end count as one).
thread_local int t_SoundCallDepth = 0;

}  // namespace

SoundCall::SoundCall() : entered_(true) {
    if (t_SoundCallDepth > 0) {
        ++t_SoundCallDepth;
        return;
    }
    // Counted before the state is read, and the end sets the state before it reads the count:
    // either this call sees the end and leaves, or the end sees it and waits for it.
    SoundSystemState& s = g_SoundSystem;
    s.calls.fetch_add(1);
    if (s.state.load() != kSoundRunning) {
        s.calls.fetch_sub(1);
        entered_ = false;
        return;
    }
    t_SoundCallDepth = 1;
}

SoundCall::~SoundCall() {
    if (entered_ && --t_SoundCallDepth == 0) g_SoundSystem.calls.fetch_sub(1);
}

bool OnMessageThread() {
    return g_Window.mainThreadId == 0 || g_Window.mainThreadId == V_GetCurrentThreadId();
}

void EnterSoundLock() {
    V_EnterCriticalSection(&g_SoundSystem.lock);
    g_SoundSystem.lockOwner.store(V_GetCurrentThreadId(), std::memory_order_relaxed);
    ++g_SoundSystem.lockDepth;
}

void LeaveSoundLock() {
    if (--g_SoundSystem.lockDepth == 0) g_SoundSystem.lockOwner.store(0, std::memory_order_relaxed);
    V_LeaveCriticalSection(&g_SoundSystem.lock);
}

bool SoundLockHeldByCaller() {
    return g_SoundSystem.lockOwner.load(std::memory_order_relaxed) == V_GetCurrentThreadId();
}

SoundRecord* EnterStreamLock(SoundRecord* record) {
    SoundRecord* holder = record->lockHolder != nullptr ? record->lockHolder : record;
    V_EnterCriticalSection(&holder->streamLock);
    return holder;
}

void LeaveStreamLock(SoundRecord* holder) { V_LeaveCriticalSection(&holder->streamLock); }

namespace {

int StartSoundSystem();

}  // namespace

// Other threads reach the system only once it is whole: the gate opens after the last step.
int InitializeSoundSystem() {
    SoundSystemState& s = g_SoundSystem;
    if (s.directSound != nullptr || s.state.load() != kSoundStopped) return -1;
    ++t_SoundCallDepth;
    const int result = StartSoundSystem();
    --t_SoundCallDepth;
    if (result == 0) s.state = kSoundRunning;
    return result;
}

namespace {

int StartSoundSystem() {
    SoundSystemState& s = g_SoundSystem;
    V_InitializeCriticalSection(&s.lock);
    s.lockOwner = 0;
    s.lockDepth = 0;
    WriteLog("DirectSound の初期化を行います\n");
    WriteLog("DirectSound インターフェースの取得を行います....  ");
    void* object = nullptr;
    if (V_FAILED(V_CoCreateInstance(V_CLSID_DirectSound, nullptr, V_CLSCTX_ALL,
                                    V_IID_IDirectSound, &object))) {
        WriteLog("DirectSoundインターフェースの作成に失敗しました\n");
        s.directSound = nullptr;
        return -1;
    }
    s.directSound = static_cast<V_IDirectSound*>(object);
    WriteLog("成功\n");
    WriteLog("引き続きインターフェースの初期化処理...  ");
    if (s.directSound->Initialize(nullptr) < 0) return FailStart("初期化に失敗しました\n");
    WriteLog("成功\n");
    if (V_FAILED(s.directSound->SetCooperativeLevel(V_GetDesktopWindow(), V_DSSCL_PRIORITY)))
        return FailStart("DirectSoundの協調レベルの設定に失敗しました\n");

    V_DSBUFFERDESC primary{};
    primary.dwSize = sizeof(primary);
    primary.dwFlags = V_DSBCAPS_PRIMARYBUFFER;
    if (V_FAILED(s.directSound->CreateSoundBuffer(&primary, &s.primaryBuffer, nullptr)))
        return FailStart("DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");

    V_DSCAPS caps{};
    caps.dwSize = sizeof(caps);
    s.directSound->GetCaps(&caps);
    V_WAVEFORMATEX format{};
    format.wFormatTag = V_WAVE_FORMAT_PCM;
    format.nChannels = (caps.dwFlags & V_DSCAPS_PRIMARYSTEREO) ? 2 : 1;
    format.wBitsPerSample = (caps.dwFlags & V_DSCAPS_PRIMARY16BIT) ? 16 : 8;
    format.nSamplesPerSec = caps.dwMaxSecondarySampleRate < 44100 ? caps.dwMaxSecondarySampleRate
                                                                   : 44100;
    format.nBlockAlign = static_cast<V_WORD>(format.nChannels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    if (V_FAILED(s.primaryBuffer->SetFormat(&format)))
        WriteLog("DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");

    CreateSilentBuffer();
    s.createType = kSoundCreateNormal;
    s.oggSampleWidth = 2;
    InitList(&s.streamHead, &s.streamTail);
    ReportSoundDevice();
    DeleteAllSounds(0);

    s.stopFlag = 0;
    s.thread = V_CreateThread(nullptr, 0, &SoundStreamThread, nullptr, V_CREATE_SUSPENDED,
                              &s.threadId);
    if (s.thread != nullptr) {
        V_SetThreadPriority(s.thread, V_THREAD_PRIORITY_TIME_CRITICAL);
        V_ResumeThread(s.thread);
    } else {
        s.stopFlag = 2;  // no thread: the end has nothing to wait for
    }
    WriteLog("DirectSound の初期化は正常に終了しました\n");
    return 0;
}

}  // namespace

namespace {

// The handles of the stream list, taken by the refill thread for one pass.
SoundHandle g_RefillHandles[kSoundSlots];

// Takes the stream list's handles under the sound lock; -1 when the lock is taken (the lock is
// only tried, so that a stop request is seen even while a thread that ended inside a sound
// call, a fatal exit, holds it for good).
int TakeStreamHandles() {
    SoundSystemState& s = g_SoundSystem;
    if (!V_TryEnterCriticalSection(&s.lock)) return -1;
    int count = 0;
    if (s.directSound != nullptr)
        for (ListNode* node = s.streamHead.next;
             node != nullptr && node->next != nullptr && count < kSoundSlots; node = node->next)
            g_RefillHandles[count++] = node->value;
    V_LeaveCriticalSection(&s.lock);
    return count;
}

// Refills one stream under its stream lock. The lock is only tried, under the sound lock, so
// that the record cannot go meanwhile and the pass never waits for another thread's work on
// that buffer: a stream passed over is refilled in the next pass, well within its lead.
void RefillOneStream(SoundHandle handle) {
    SoundSystemState& s = g_SoundSystem;
    if (!V_TryEnterCriticalSection(&s.lock)) return;
    SoundRecord* record = GetSoundRecord(handle);
    SoundRecord* holder = nullptr;
    if (record != nullptr) {
        holder = record->lockHolder != nullptr ? record->lockHolder : record;
        if (!V_TryEnterCriticalSection(&holder->streamLock)) holder = nullptr;
    }
    V_LeaveCriticalSection(&s.lock);
    if (holder == nullptr) return;
    if (record->active) RefillStreamSound(handle);
    LeaveStreamLock(holder);
}

}  // namespace

V_DWORD SoundStreamThread(void*) {
    SoundSystemState& s = g_SoundSystem;
    while (s.stopFlag.load() != 1) {
        int count = TakeStreamHandles();
        if (count < 0) {
            V_Sleep(1);
            continue;
        }
        for (int i = 0; i < count; ++i) RefillOneStream(g_RefillHandles[i]);
        V_Sleep(30);
    }
    s.stopFlag = 2;
    return 0;
}

int TerminateSoundSystem() {
    SoundSystemState& s = g_SoundSystem;
    if (s.directSound == nullptr) return -1;
    // New calls are refused from here on; those in flight (other than one this thread is
    // inside, a fatal exit) are waited for, so that nothing they make outlives the end.
    s.state = kSoundEnding;
    const int own = t_SoundCallDepth > 0 ? 1 : 0;
    ++t_SoundCallDepth;
    while (s.calls.load() > own) V_Sleep(1);
    // Always wait for the thread: it never blocks on the lock, so it stops within one pass
    // even when this thread holds the lock.
    if (s.stopFlag.load() != 2) {
        s.stopFlag = 1;
        while (s.stopFlag.load() == 1) {
            V_Sleep(2);
            if (!SoundLockHeldByCaller()) ProcessMessage();
        }
    }
    if (s.thread != nullptr) {
        V_WaitForSingleObject(s.thread, V_INFINITE);
        V_CloseHandle(s.thread);
        s.thread = nullptr;
    }
    // Ending from inside a sound call (a fatal exit) never returns to that call: the lock is
    // given up before the records go, so that a thread holding a stream lock and waiting for
    // it lets that stream lock go too.
    while (SoundLockHeldByCaller()) LeaveSoundLock();
    FinishWaveCapture();
    DeleteAllSounds(0);
    DeleteAllMidiHandles();
    V_DeleteCriticalSection(&s.lock);
    ReleaseAndClear(s.primaryBuffer);
    ReleaseAndClear(s.silentBuffer);
    s.directSound->Release();
    s.directSound = nullptr;
    --t_SoundCallDepth;
    s.state = kSoundStopped;
    WriteLog("DirectSound の終了処理は正常に終了しました\n");
    return 0;
}
