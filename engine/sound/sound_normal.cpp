// Normal sounds: loading a file into decoded PCM held in one to ten buffers that share it,
// and playing, stopping and asking about them. Long sounds become stream sounds.
#include "core/core_services.h"
#include "sound/sound_internal.h"

namespace {

// Longest sound, in whole seconds, that is held decoded in buffers.
constexpr uint32_t kMaxNormalSeconds = 180;

SoundBuffer* CurrentBuffer(SoundRecord* record) {
    if (record->bufferCount <= 0 || record->currentBuffer >= kMaxSoundBuffers) return nullptr;
    return &record->buffers[record->currentBuffer];
}

// Fills every buffer of a normal sound with its PCM; -1 after logging on failure.
int TransferPcmToBuffers(SoundRecord* record) {
    for (int i = 0; i < record->bufferCount; ++i) {
        void* part1 = nullptr;
        void* part2 = nullptr;
        V_DWORD length1 = 0, length2 = 0;
        if (LockSoundBufferObject(&record->buffers[i], 0, record->pcmSize, &part1, &length1,
                                  &part2, &length2) != 0) {
            WriteLog("サウンドデータの転送に失敗しました_1");
            return -1;
        }
        CopyBytes(part1, record->pcmData, length1);
        if (part2) CopyBytes(part2, record->pcmData + length1, length2);
        if (UnlockSoundBufferObject(&record->buffers[i], part1, length1, part2, length2) != 0) {
            WriteLog("サウンドデータの転送に失敗しました_2");
            return -1;
        }
    }
    return 0;
}

}  // namespace

// No lock is held while a file is read or decoded: the new record is its maker's until it is
// whole (no other thread finds or deletes it meanwhile), and the table is updated under the
// sound lock by the calls that add and delete records.
SoundHandle LoadSoundFile(const char* path, int bufferCount, SoundHandle shareWith) {
    SoundCall call;
    if (!call || g_SoundSystem.directSound == nullptr) return -1;
    int createType = g_SoundSystem.createType;
    if (createType == kSoundCreateStreamMemory || createType == kSoundCreateStreamFile) {
        SoundHandle handle = AddSoundData(-1, true);
        if (handle == -1) return -1;
        if (AddStreamSoundFile(path, 0, handle, createType, shareWith) == 0) {
            StartStreamSound(handle);
            FinishSoundMaking(handle);
            return handle;
        }
        DeleteSoundHandle(handle, 0);
        return -1;
    }
    uint8_t* image = nullptr;
    int32_t size = 0;
    if (LoadFileToMemory(path, &image, &size) != 0) {
        WriteLogFormat("右記の音声ファイルのロードに失敗しました_1：%s", path);
        if (image) FreeMemory(image);
        return -1;
    }
    SoundHandle handle = CreateSoundFromMemoryImage(
        image, size, bufferCount > kMaxSoundBuffers ? kMaxSoundBuffers : bufferCount, -1);
    FreeMemory(image);
    if (handle == -1) WriteLogFormat("右記の音声ファイルのロードに失敗しました_2：%s", path);
    return handle;
}

SoundHandle LoadSoundFileForward(const char* path, int bufferCount, SoundHandle shareWith) {
    return LoadSoundFile(path, bufferCount, shareWith);
}

SoundHandle CreateSoundFromMemoryImage(const void* image, int size, int bufferCount,
                                       SoundHandle shareWith) {
    SoundCall call;
    SoundSystemState& s = g_SoundSystem;
    if (!call || s.directSound == nullptr || bufferCount > kMaxSoundBuffers || size < 0) return -1;
    SoundHandle handle = AddSoundData(-1, true);
    if (handle == -1) return -1;
    // A sound too long for buffers becomes a stream made from the image; the global create
    // type stays as it is, as other threads may be loading meanwhile.
    int createType = s.createType;
    StreamHolder memory{};
    SoundDecoder decoder{};
    uint8_t* pcm = nullptr;
    int32_t pcmSize = 0;
    V_WAVEFORMATEX format{};
    bool normal = false;

    auto fail = [&]() {
        DeleteSoundHandle(handle, 0);
        if (decoder.openFlag) CloseSoundDecoder(&decoder);
        if (memory.handle) CloseMemoryStream(memory.handle);
        return -1;
    };

    if (createType == kSoundCreateNormal) {
        memory.functions = *GetMemoryStreamFunctions();
        memory.handle = OpenMemoryStream(image, static_cast<uint32_t>(size));
        if (memory.handle == 0 || OpenSoundDecoder(&memory, &decoder) != 0) {
            WriteLogFormat("音声ファイルのＰＣＭへの変換に失敗しました");
            return fail();
        }
        if (DecodeWholeSound(&decoder, &format, &pcm, &pcmSize) != 0) {
            WriteLogFormat("音声ファイルを格納するメモリ領域の確保に失敗しました");
            if (pcm) FreeMemory(pcm);
            return fail();
        }
        CloseSoundDecoder(&decoder);
        CloseMemoryStream(memory.handle);
        memory.handle = 0;
        uint32_t seconds = static_cast<uint32_t>(pcmSize) / format.nAvgBytesPerSec;
        if (seconds <= kMaxNormalSeconds &&
            CreateSoundBuffers(-1, &format, static_cast<uint32_t>(pcmSize), 0, bufferCount,
                               handle) == 0) {
            normal = true;
        } else {
            FreeMemory(pcm);
            pcm = nullptr;
            createType = kSoundCreateStreamMemory;
        }
    }
    if (!normal) {
        if (AddStreamSoundMemory(image, size, 0, handle, createType, shareWith) != 0) return fail();
        StartStreamSound(handle);
        FinishSoundMaking(handle);
        return handle;
    }

    SoundRecord* record = GetSoundRecord(handle);
    record->frequency = format.nSamplesPerSec;
    auto* references = static_cast<int32_t*>(AllocateMemory(sizeof(int32_t), "", 0));
    if (references == nullptr) {
        WriteLogFormat("サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
        FreeMemory(pcm);
        return fail();
    }
    record->format = format;
    record->pcmSize = static_cast<uint32_t>(pcmSize);
    record->pcmData = pcm;
    record->pcmReferences = references;
    *references = 1;
    if (TransferPcmToBuffers(record) != 0) return fail();
    FinishSoundMaking(handle);
    return handle;
}

namespace {

// The play of a normal sound, under its stream lock (other threads may play it as well).
int PlayNormalSound(SoundRecord* record, int playType, int topFlag) {
    StreamLockScope lock(record);
    // A normal sound made without buffers has nothing to play.
    if (record->bufferCount <= 0) return -1;

    int64_t previous = 0;
    SoundBuffer* current = CurrentBuffer(record);
    if (current && current->valid) previous = GetSoundBufferPlayCursor(current);
    if (previous < 0) previous = 0;
    if (++record->currentBuffer >= record->bufferCount) record->currentBuffer = 0;
    SoundBuffer* buffer = &record->buffers[record->currentBuffer];

    V_DWORD status = 0;
    if (GetSoundBufferStatus(buffer, &status) != 0) return -1;
    if (status & V_DSBSTATUS_PLAYING) {
        if (topFlag == 0) return 0;
        StopSoundBufferObject(buffer);
    }
    SetSoundBufferPosition(buffer, topFlag == 1 ? 0 : static_cast<V_DWORD>(previous));
    SetSoundBufferVolume(buffer, record->nextVolumeFlag ? record->nextVolume : record->volume);
    SetSoundBufferPan(buffer, record->nextPanFlag ? record->nextPan : record->pan);
    SetSoundBufferFrequency(buffer, record->nextFrequencyFlag
                                        ? static_cast<V_DWORD>(record->nextFrequency)
                                        : record->frequency);
    record->nextVolumeFlag = record->nextPanFlag = record->nextFrequencyFlag = 0;
    if (PlaySoundBufferObject(buffer, playType == kPlayTypeLoop) != 0) return -1;
    return 1;
}

}  // namespace

int PlaySoundHandle(SoundHandle handle, int playType, int topFlag) {
    SoundCall call;
    if (!call) return -1;
    int played = 0;
    bool stream;
    {
        SoundRecordRef record(handle);
        if (record == nullptr) return -1;
        stream = record->streamFlag != 0;
        if (!stream) played = PlayNormalSound(record, playType, topFlag);
    }
    // A stream sound's play waits (play type 0) without holding the sound.
    if (stream) return PlayStreamSound(handle, playType, topFlag);
    if (played != 1) return played;
    // The wait holds nothing, so that other threads may delete the sound meanwhile; only the
    // window's thread runs the message pass, another waits for the end alone.
    if (playType == kPlayTypeWait) {
        const bool pass = OnMessageThread();
        if (pass && ProcessMessage() != 0) return 0;
        while (CheckSoundPlaying(handle) == 1 && g_SoundSystem.state.load() == kSoundRunning) {
            V_Sleep(1);
            if (pass && ProcessMessage() != 0) break;
        }
    }
    return 0;
}

int StopSoundHandle(SoundHandle handle) {
    SoundCall call;
    if (!call) return -1;
    SoundRecordRef record(handle);
    if (record == nullptr) return -1;
    if (record->streamFlag) return StopStreamSound(handle);
    StreamLockScope lock(record);
    for (int i = 0; i < record->bufferCount && i < kMaxSoundBuffers; ++i) {
        V_DWORD status = 0;
        if (GetSoundBufferStatus(&record->buffers[i], &status) != 0) return -1;
        if (status & V_DSBSTATUS_PLAYING) StopSoundBufferObject(&record->buffers[i]);
    }
    return 0;
}

int CheckSoundPlaying(SoundHandle handle) {
    SoundCall call;
    if (!call) return -1;
    SoundRecordRef record(handle);
    if (record == nullptr) return -1;
    if (record->streamFlag) return CheckStreamSoundPlaying(handle);
    StreamLockScope lock(record);
    for (int i = 0; i < record->bufferCount && i < kMaxSoundBuffers; ++i) {
        V_DWORD status = 0;
        if (GetSoundBufferStatus(&record->buffers[i], &status) == 0 &&
            (status & V_DSBSTATUS_PLAYING))
            return 1;
    }
    return 0;
}

int GetSoundPositionMs(SoundHandle handle) {
    SoundCall call;
    if (!call) return -1;
    SoundRecordRef record(handle);
    if (record == nullptr) return -1;
    if (record->streamFlag) return GetStreamSoundPositionMs(handle);
    StreamLockScope lock(record);
    SoundBuffer* buffer = CurrentBuffer(record);
    if (buffer == nullptr || !buffer->valid || record->format.nBlockAlign == 0) return -1;
    int64_t cursor = GetSoundBufferPlayCursor(buffer);
    if (cursor < 0) return -1;
    return ConvertSamplesToMs(static_cast<int32_t>(cursor / record->format.nBlockAlign),
                              static_cast<int32_t>(record->format.nSamplesPerSec));
}
