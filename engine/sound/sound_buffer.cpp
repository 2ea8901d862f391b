// The sound buffer wrapper: thin calls of a device buffer that refuse an empty wrapper, and
// the creation of one sound's buffers.
#include "core/core_services.h"
#include "sound/sound_internal.h"

namespace {

// The stream buffer uses its flags alone; the normal flags are tried first and the fallback set
// only when creation with them fails.
constexpr V_DWORD kStreamBufferFlags = 0x180E2;
constexpr V_DWORD kNormalBufferFlags = 0x80E2;
constexpr V_DWORD kNormalBufferFallbackFlags = 0xC2;

// Zeroes the description and fills in its own size, the flags, the byte count and the format. The
// description stores the format pointer, so the format must stay alive until the creation that
// reads it.
V_DSBUFFERDESC MakeDescription(V_DWORD flags, uint32_t bytes, const V_WAVEFORMATEX* format) {
    V_DSBUFFERDESC description{};
    description.dwSize = sizeof(description);
    description.dwFlags = flags;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = const_cast<V_WAVEFORMATEX*>(format);
    return description;
}

}  // namespace

// An occupied wrapper is refused with -1, so a held buffer is never overwritten. After a failed
// device call the wrapper stays empty.
int CreateSoundBufferObject(SoundBuffer* wrapper, const V_DSBUFFERDESC* description) {
    if (wrapper->valid) return -1;
    V_IDirectSoundBuffer* buffer = nullptr;
    if (V_FAILED(g_SoundSystem.directSound->CreateSoundBuffer(description, &buffer, nullptr)))
        return -1;
    wrapper->buffer = buffer;
    wrapper->valid = 1;
    return 0;
}

// Needs an empty wrapper and a valid source. The wrapper is filled only when the device call
// succeeds.
int DuplicateSoundBufferObject(SoundBuffer* wrapper, const SoundBuffer* source) {
    if (wrapper->valid || !source->valid) return -1;
    V_IDirectSoundBuffer* buffer = nullptr;
    if (V_FAILED(g_SoundSystem.directSound->DuplicateSoundBuffer(source->buffer, &buffer)))
        return -1;
    wrapper->buffer = buffer;
    wrapper->valid = 1;
    return 0;
}

// Emptying the wrapper lets the same slot be created or duplicated into again. An empty wrapper
// gives -1.
int ReleaseSoundBufferObject(SoundBuffer* wrapper) {
    if (!wrapper->valid) return -1;
    wrapper->buffer->Release();
    wrapper->buffer = nullptr;
    wrapper->valid = 0;
    return 0;
}

// Returns the device's own result, not 0 or -1. A nonzero loop requests looping play.
int PlaySoundBufferObject(SoundBuffer* wrapper, int loop) {
    if (!wrapper->valid) return -1;
    return wrapper->buffer->Play(0, 0, loop ? V_DSBPLAY_LOOPING : 0);
}

// This setter and the ones below ignore the device's result and give 0 for any valid wrapper.
int StopSoundBufferObject(SoundBuffer* wrapper) {
    if (!wrapper->valid) return -1;
    wrapper->buffer->Stop();
    return 0;
}

int GetSoundBufferStatus(SoundBuffer* wrapper, V_DWORD* status) {
    if (!wrapper->valid) return -1;
    return V_FAILED(wrapper->buffer->GetStatus(status)) ? -1 : 0;
}

// Hand the same part pointers and lengths back to UnlockSoundBufferObject.
int LockSoundBufferObject(SoundBuffer* wrapper, V_DWORD offset, V_DWORD bytes, void** part1,
                          V_DWORD* length1, void** part2, V_DWORD* length2) {
    if (!wrapper->valid) return -1;
    return V_FAILED(wrapper->buffer->Lock(offset, bytes, part1, length1, part2, length2, 0)) ? -1
                                                                                          : 0;
}

int UnlockSoundBufferObject(SoundBuffer* wrapper, void* part1, V_DWORD length1, void* part2,
                            V_DWORD length2) {
    if (!wrapper->valid) return -1;
    return V_FAILED(wrapper->buffer->Unlock(part1, length1, part2, length2)) ? -1 : 0;
}

int SetSoundBufferFrequency(SoundBuffer* wrapper, V_DWORD frequency) {
    if (!wrapper->valid) return -1;
    wrapper->buffer->SetFrequency(frequency);
    return 0;
}

int SetSoundBufferPan(SoundBuffer* wrapper, V_LONG pan) {
    if (!wrapper->valid) return -1;
    wrapper->buffer->SetPan(pan);
    return 0;
}

int SetSoundBufferVolume(SoundBuffer* wrapper, V_LONG volume) {
    if (!wrapper->valid) return -1;
    wrapper->buffer->SetVolume(volume);
    return 0;
}

int SetSoundBufferPosition(SoundBuffer* wrapper, V_DWORD offset) {
    if (!wrapper->valid) return -1;
    wrapper->buffer->SetCurrentPosition(offset);
    return 0;
}

// The cursor is widened to 64 bits so that -1 (empty wrapper or failed read) cannot collide with
// any 32-bit offset.
int64_t GetSoundBufferPlayCursor(SoundBuffer* wrapper) {
    if (!wrapper->valid) return -1;
    V_DWORD play = 0;
    if (V_FAILED(wrapper->buffer->GetCurrentPosition(&play, nullptr))) return -1;
    return play;
}

// One second of data, rounded up to whole blocks: 22050 bytes/s with 4-byte blocks gives
// (22050+3)/4*4 = 22052. A zero block align counts as 1.
uint32_t GetOneSecondBytes(const V_WAVEFORMATEX& format) {
    uint32_t block = format.nBlockAlign ? format.nBlockAlign : 1;
    return (format.nAvgBytesPerSec + block - 1) / block * block;
}

// Type 1 makes one buffer of one second and links the record into the stream list. Other types
// make up to kMaxSoundBuffers buffers, the later ones duplicated from a first buffer.
int CreateSoundBuffers(SoundHandle duplicateFrom, const V_WAVEFORMATEX* format, uint32_t bytes,
                       int type, int bufferCount, SoundHandle handle) {
    SoundRecordRef record(handle);
    if (record == nullptr) return -1;
    SoundRecordRef from(duplicateFrom);
    SoundRecord* source = nullptr;
    // Sharing needs a live record and type 0. That record's format and PCM size replace the
    // arguments.
    if (duplicateFrom != -1) {
        source = from;
        if (source == nullptr || type != 0) return -1;
        format = &source->format;
        bytes = source->pcmSize;
    }
    if (type == 1) {
        V_DSBUFFERDESC description =
            MakeDescription(kStreamBufferFlags, GetOneSecondBytes(*format), format);
        // A failed stream buffer ends the program instead of returning.
        if (CreateSoundBufferObject(&record->buffers[0], &description) != 0)
            FatalExit("ストリーム風サウンドバッファの作成に失敗しました");
        record->bufferCount = 1;
    } else {
        int made = 0;
        if (bufferCount > kMaxSoundBuffers) bufferCount = kMaxSoundBuffers;
        for (int i = 0; i < bufferCount; ++i) {
            // Only slot 0 of an unshared record is created outright. In a sharing record, slot 0
            // is duplicated from the source and falls back to creation on failure. Later slots
            // duplicate and stop at the first failure.
            bool create = (i == 0 && source == nullptr);
            if (!create) {
                const SoundBuffer* from = source ? &source->buffers[0] : &record->buffers[0];
                if (DuplicateSoundBufferObject(&record->buffers[i], from) != 0) {
                    if (source != nullptr && i == 0) {
                        create = true;
                    } else {
                        break;
                    }
                }
            }
            if (create) {
                V_DSBUFFERDESC description = MakeDescription(kNormalBufferFlags, bytes, format);
                if (CreateSoundBufferObject(&record->buffers[i], &description) != 0) {
                    description.dwFlags = kNormalBufferFallbackFlags;
                    if (CreateSoundBufferObject(&record->buffers[i], &description) != 0) {
                        // When both flag sets fail, every earlier valid buffer is released and
                        // bufferCount is left unchanged.
                        for (int j = i - 1; j >= 0; --j)
                            if (record->buffers[j].valid)
                                ReleaseSoundBufferObject(&record->buffers[j]);
                        WriteLog("DirectSoundBuffer の作成に失敗しました\n");
                        return -1;
                    }
                }
            }
            // After a break, made is the number of slots filled: with 4 requested and slot 2
            // failing, it stays 2.
            made = i + 1;
        }
        // A bufferCount of zero or less is stored as given, and no buffer is made.
        record->bufferCount = bufferCount <= 0 ? bufferCount : made;
    }
    record->streamFlag = type;
    // Stream records join the shared list only while the sound lock is held.
    if (type == 1) {
        EnterSoundLock();
        AddListNode(&g_SoundSystem.streamHead, &record->node, handle, record);
        LeaveSoundLock();
    }
    return 0;
}
