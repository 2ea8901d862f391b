// Stream sounds: adding sources (a file, a memory image, any stream) to a stream sound.
#include "core/core_services.h"
#include "sound/sound_internal.h"

namespace {

StreamHolder MemoryStreamOver(const void* data, uint32_t size) {
    StreamHolder holder{};
    holder.functions = *GetMemoryStreamFunctions();
    holder.handle = OpenMemoryStream(data, size);
    return holder;
}

void CloseHolder(StreamHolder* holder) {
    if (holder->handle != 0 && holder->functions.close != nullptr)
        holder->functions.close(holder->handle);
    holder->handle = 0;
}

// The stream that the sound's last source was added from belongs to the sound.
void MarkLastSourceStreamOwned(SoundHandle handle) {
    SoundRecordRef record(handle);
    if (record == nullptr) return;
    StreamLockScope lock(record);
    if (record->sourceCount > 0) record->sourceStreamFlags[record->sourceCount - 1] = 1;
}

// Undoes what opening a source made.
void DiscardSource(StreamSoundSource* source) {
    if (source->decoder.openFlag) CloseSoundDecoder(&source->decoder);
    CloseHolder(&source->ownStream);
    if (source->image) FreeMemory(source->image);
    source->image = nullptr;
}

// Opens the source's decoder on a memory stream over its own image.
int OpenImageSource(StreamSoundSource* source) {
    source->ownStream = MemoryStreamOver(source->image, source->imageSize);
    if (source->ownStream.handle == 0 ||
        OpenSoundDecoder(&source->ownStream, &source->decoder) != 0) {
        DiscardSource(source);
        return -1;
    }
    return 0;
}

// Mode 0: the whole stream decoded once into a PCM RIFF/WAVE image.
int OpenDecodedSource(const StreamHolder* stream, StreamSoundSource* source) {
    uint8_t* file = nullptr;
    int32_t fileSize = 0;
    if (ReadStreamToMemory(stream, &file, &fileSize) != 0) {
        WriteLogFormat("音声データの読み込みに失敗しました");
        return -1;
    }
    StreamHolder temporary = MemoryStreamOver(file, static_cast<uint32_t>(fileSize));
    SoundDecoder decoder{};
    uint8_t* pcm = nullptr;
    int32_t pcmSize = 0;
    V_WAVEFORMATEX format{};
    int result = -1;
    if (temporary.handle != 0 && OpenSoundDecoder(&temporary, &decoder) == 0) {
        result = DecodeWholeSound(&decoder, &format, &pcm, &pcmSize);
        CloseSoundDecoder(&decoder);
    }
    CloseHolder(&temporary);
    FreeMemory(file);
    if (result != 0) {
        WriteLogFormat("音声データの変換に失敗しました");
        return -1;
    }
    uint8_t* image = nullptr;
    int32_t imageSize = 0;
    result = BuildWaveFileImage(&image, &imageSize, &format, sizeof(V_WAVEFORMATEX), pcm, pcmSize);
    FreeMemory(pcm);
    if (result != 0) {
        WriteLogFormat("音声データの変換に失敗しました");
        return -1;
    }
    source->image = image;
    source->imageSize = static_cast<uint32_t>(imageSize);
    if (OpenImageSource(source) != 0) {
        WriteLogFormat("音声データのオープンに失敗しました");
        return -1;
    }
    return 0;
}

// Why a source cannot be added to the sound now, or null. Under the record's stream lock.
const char* SourceRefusal(SoundHandle handle, SoundRecord* record) {
    const char* full = "ストリーム風サウンドの制御データ領域がいっぱいです\n";
    // A source being opened by another call holds the next place.
    if (record->sourceOpening) return full;
    // A normal sound has no sources but holds decoded data and buffers of its own: it is
    // refused like any other sound that is not a stream sound.
    bool normalSound = !record->streamFlag && (record->pcmData != nullptr ||
                                               record->bufferCount > 0 || record->buffers[0].valid);
    if (record->sourceCount == 0 && !normalSound) return nullptr;
    if (!record->streamFlag)
        return "ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n";
    SoundBuffer* buffer = nullptr;
    V_DWORD status = 0;
    if (GetStreamSoundBuffer(handle, record, &buffer, 0) == 0 &&
        GetSoundBufferStatus(buffer, &status) == 0 && (status & V_DSBSTATUS_PLAYING))
        return "既に再生中のストリームサウンドデータにデータを追加しようとしました\n";
    if (record->sourceCount >= kMaxStreamSources) return full;
    return nullptr;
}

// Opens the source's decoder by its mode; -1 after logging on failure.
int OpenSource(const StreamHolder* stream, StreamSoundSource* source, int32_t* closeStream) {
    switch (source->mode) {
        case 3:
            *closeStream = 0;
            if (OpenSoundDecoder(stream, &source->decoder) == 0) return 0;
            WriteLogFormat("音声データのオープンに失敗しました");
            return -1;
        case 2: {
            *closeStream = 1;
            uint8_t* image = nullptr;
            int32_t size = 0;
            if (ReadStreamToMemory(stream, &image, &size) != 0) {
                WriteLogFormat("音声データの読み込みに失敗しました");
                return -1;
            }
            source->image = image;
            source->imageSize = static_cast<uint32_t>(size);
            if (OpenImageSource(source) == 0) return 0;
            WriteLogFormat("音声データのオープンに失敗しました");
            return -1;
        }
        case 0:
            *closeStream = 1;
            return OpenDecodedSource(stream, source);
        default:
            return -1;  // no other way of reading a source exists
    }
}

// Takes the first source's format into the record and gives it a buffer: the share-with
// sound's when that is a stream sound of its own buffer and of exactly this format, else one
// of its own. Under the record's stream lock.
void SetUpFirstSource(SoundHandle handle, SoundRecord* record, const V_WAVEFORMATEX& format,
                      SoundHandle shareWith) {
    record->format = format;
    SoundRecordRef owner(shareWith);
    bool shared = false;
    if (owner != nullptr && owner != record) {
        SoundRecord* ownerHolder = EnterStreamLock(owner);
        if (owner->streamFlag && owner->owner == -1 &&
            CompareBytes(&owner->format, &format, sizeof(V_WAVEFORMATEX)) == 0) {
            record->streamFlag = 1;
            record->bufferCount = 1;
            EnterSoundLock();
            AddListNode(&g_SoundSystem.streamHead, &record->node, handle, record);
            record->lockHolder = owner;
            LeaveSoundLock();
            record->owner = shareWith;
            ++owner->sharers;
            record->bufferBytes = GetOneSecondBytes(format);
            shared = true;
        }
        LeaveStreamLock(ownerHolder);
    }
    if (!shared) {
        CreateSoundBuffers(-1, &format, GetOneSecondBytes(format), 1, 1, handle);
        record->owner = -1;
        record->bufferBytes = GetOneSecondBytes(format);
        record->frequency = format.nSamplesPerSec;
    }
    record->sharers = 0;
    record->currentUser = -1;
    record->deletePending = 0;
}

}  // namespace

// The stream lock is held to check and to take in the source; the source is opened (read,
// decoded) between, under no lock, in the place after the sound's last source, which is this
// call's until the count takes it in.
int AddSreamSound(const StreamHolder* stream, uint8_t loopCount, SoundHandle handle, int mode,
                  int32_t* closeStream, SoundHandle shareWith) {
    // Held for the whole call: a delete elsewhere waits until the source is in the sound.
    SoundRecordRef record(handle);
    if (record == nullptr) return -1;
    int index;
    StreamSoundSource* source;
    {
        StreamLockScope lock(record);
        if (const char* refusal = SourceRefusal(handle, record)) {
            WriteLog(refusal);
            return -1;
        }
        index = record->sourceCount;
        source = &record->sources[index];
        *source = StreamSoundSource{};
        source->mode = mode;
        source->endSample = -1;
        record->sourceOpening = 1;
    }
    stream->functions.seek(stream->handle, 0, 0);
    int opened = OpenSource(stream, source, closeStream);

    StreamLockScope lock(record);
    record->sourceOpening = 0;
    if (opened != 0) return -1;
    V_WAVEFORMATEX format{};
    GetSoundDecoderFormat(&source->decoder, &format);
    if (index == 0) {
        SetUpFirstSource(handle, record, format, shareWith);
    } else if (CompareBytes(&record->format, &format, sizeof(V_WAVEFORMATEX)) != 0) {
        DiscardSource(source);
        WriteLogFormat("フォーマットの違う音声データは同時に使うことは出来ません");
        return -1;
    }
    source->loopCount = loopCount;
    ++record->sourceCount;
    int64_t total = 0;
    for (int i = 0; i < record->sourceCount; ++i)
        total += GetSoundDecoderLength(&record->sources[i].decoder) / record->format.nBlockAlign;
    record->totalSamples = total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(total);
    // A first fill that ran past the last source before this one came (sources shorter than
    // the fill) wrote the end, or the way back to the first source, where this source belongs.
    // While none of it has been heard, the fill is written again from the top.
    if (index > 0 && record->active && record->finished && record->playPosition == 0) {
        ResetStreamProgress(record);
        StartStreamSound(handle);
    }
    return 0;
}

int AddStreamSoundFile(const char* path, uint8_t loopCount, SoundHandle handle, int mode,
                       SoundHandle shareWith) {
    StreamHolder file{};
    file.functions = *GetFileStreamFunctions();
    file.handle = OpenFileHandle(path, 0, 1, 0);
    if (file.handle == 0) {
        WriteLogFormat("右記のＷＡＶファイルのロードに失敗しました：%s \n", path);
        return -1;
    }
    int32_t closeStream = 0;
    if (AddSreamSound(&file, loopCount, handle, mode, &closeStream, shareWith) != 0) {
        CloseFileHandle(file.handle);
        WriteLogFormat("右記のＷＡＶファイルのセットアップに失敗しました：%s \n", path);
        return -1;
    }
    if (closeStream == 1) CloseFileHandle(file.handle);
    MarkLastSourceStreamOwned(handle);
    return 0;
}

int AddStreamSoundMemory(const void* image, int32_t size, uint8_t loopCount, SoundHandle handle,
                         int mode, SoundHandle shareWith) {
    StreamHolder memory = MemoryStreamOver(image, static_cast<uint32_t>(size));
    if (memory.handle == 0) {
        WriteLogFormat("ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
        return -1;
    }
    int32_t closeStream = 0;
    if (AddSreamSound(&memory, loopCount, handle, mode == 3 ? 2 : mode, &closeStream, shareWith) !=
        0) {
        CloseHolder(&memory);
        WriteLogFormat("ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
        return -1;
    }
    if (closeStream == 1) CloseHolder(&memory);
    MarkLastSourceStreamOwned(handle);
    return 0;
}
