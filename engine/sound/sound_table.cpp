// The sound table: handles, records, creation and deletion, the create type, lengths.
#include "core/core_services.h"
#include "sound/sound_internal.h"

SoundTable g_SoundTable;

namespace {

SoundHandle MakeHandle(uint32_t check, int slot) {
    return static_cast<SoundHandle>(((check | 0x1000u) << 16) | static_cast<uint32_t>(slot));
}

void CloseSourceStreams(SoundRecord* record) {
    for (int i = 0; i < record->sourceCount; ++i) {
        StreamSoundSource& source = record->sources[i];
        CloseSoundDecoder(&source.decoder);
        if (source.image) {
            FreeMemory(source.image);
            source.image = nullptr;
        }
        if (record->sourceStreamFlags[i] == 1 && source.mode == 3 &&
            source.decoder.stream.functions.close != nullptr)
            source.decoder.stream.functions.close(source.decoder.stream.handle);
        if (source.ownStream.handle != 0 && source.ownStream.functions.close != nullptr) {
            source.ownStream.functions.close(source.ownStream.handle);
            source.ownStream.handle = 0;
        }
    }
}

}  // namespace

SoundRecord* FindSoundRecord(SoundHandle handle) {
    if (g_SoundSystem.directSound == nullptr) return nullptr;
    if (handle < 0 || (handle & kHandleKindMask) != kSoundHandleKind) return nullptr;
    int slot = handle & 0xFFFF;
    if (slot >= kSoundSlots) return nullptr;
    SoundRecord* record = g_SoundTable.slots[slot];
    if (record == nullptr) return nullptr;
    if (record->checkNumber != ((static_cast<uint32_t>(handle) >> 16) & 0x7FF)) return nullptr;
    return record;
}

SoundRecord* GetSoundRecord(SoundHandle handle) {
    SoundRecord* record = FindSoundRecord(handle);
    if (record == nullptr) return nullptr;
    const V_DWORD keeper = record->keeper.load();
    return keeper == 0 || keeper == V_GetCurrentThreadId() ? record : nullptr;
}

// Looked up under the sound lock, which a record leaves the table under; counted as a user
// unless this thread keeps it.
SoundRecordRef::SoundRecordRef(SoundHandle handle) {
    if (g_SoundSystem.directSound == nullptr) return;
    EnterSoundLock();
    record_ = GetSoundRecord(handle);
    if (record_ != nullptr && record_->keeper.load() == 0) {
        record_->users.fetch_add(1);
        counted_ = true;
    }
    LeaveSoundLock();
}

SoundRecordRef::~SoundRecordRef() {
    if (counted_) record_->users.fetch_sub(1);
}

void FinishSoundMaking(SoundHandle handle) {
    SoundRecord* record = GetSoundRecord(handle);
    if (record != nullptr) record->keeper.store(0);
}

SoundHandle AddSoundData(SoundHandle hint, bool making) {
    SoundTable& t = g_SoundTable;
    // The record is made before the lock is taken, as an allocation may wait for other
    // threads' large ones; the lock covers the table update alone.
    auto* record = static_cast<SoundRecord*>(AllocateMemory(sizeof(SoundRecord), "", 0));
    if (record != nullptr) {
        FillBytes(record, 0, sizeof(SoundRecord));
        V_InitializeCriticalSection(&record->streamLock);
        if (making) record->keeper = V_GetCurrentThreadId();
    }
    const char* failure = nullptr;
    uint32_t check = 0;
    int slot = -1;
    EnterSoundLock();
    // A hint whose slot lies outside the table counts as no hint.
    if (hint != -1 && (hint & 0xFFFF) < kSoundSlots && t.slots[hint & 0xFFFF] == nullptr)
        slot = hint & 0xFFFF;
    else
        hint = -1;
    if (slot < 0 && t.count >= kSoundSlots) {
        failure = "サウンドの数が許容量を越えました\n";
    } else if (record == nullptr) {
        failure = "メモリ領域の確保に失敗しました in AddSoundData";
    } else {
        if (slot < 0) {
            slot = t.areaEnd;
            if (slot >= kSoundSlots) {
                slot = 0;
                while (t.slots[slot] != nullptr) ++slot;
            }
        }
        if (hint == -1) {
            check = static_cast<uint32_t>(t.checkCounter);
            if (++t.checkCounter > 2047) t.checkCounter = 0;
        } else {
            check = (static_cast<uint32_t>(hint) & 0x7FF0000u) >> 16;
        }
        record->checkNumber = check;
        t.slots[slot] = record;
        ++t.count;
        if (t.areaEnd < slot + 1) t.areaEnd = slot + 1;
        if (t.areaEnd < t.count) t.areaEnd = t.count;
    }
    LeaveSoundLock();
    if (failure != nullptr) {
        WriteLog(failure);
        if (record != nullptr) {
            V_DeleteCriticalSection(&record->streamLock);
            FreeMemory(record);
        }
        return -1;
    }
    return MakeHandle(check, slot);
}

namespace {

// Takes a record out of the table and the stream list (under the sound lock).
void RemoveSoundRecord(SoundHandle handle, SoundRecord* record) {
    SoundTable& t = g_SoundTable;
    EnterSoundLock();
    if (record->node.next != nullptr || record->node.previous != nullptr)
        RemoveListNode(&record->node);
    int slot = handle & 0xFFFF;
    t.slots[slot] = nullptr;
    --t.count;
    if (slot == t.areaEnd - 1) {
        if (t.count == 0) {
            t.areaEnd = 0;
        } else {
            int top = slot;
            while (top > 0 && t.slots[top - 1] == nullptr) --top;
            t.areaEnd = top;
        }
    }
    LeaveSoundLock();
}

}  // namespace

namespace {

// Claims a record for its delete: it must be whole (or this thread's own), and the calls of
// other threads on it must have left. Null when the handle names no record this thread may
// delete. *claimed tells whether the claim was made here (to be given back).
SoundRecord* ClaimForDelete(SoundHandle handle, bool* claimed) {
    const V_DWORD self = V_GetCurrentThreadId();
    EnterSoundLock();
    SoundRecord* record = GetSoundRecord(handle);
    *claimed = record != nullptr && record->keeper.load() != self;
    if (*claimed) record->keeper = self;
    LeaveSoundLock();
    if (record != nullptr)
        while (record->users.load() != 0) V_Sleep(0);
    return record;
}

int DeleteSound(SoundHandle handle) {
    bool claimed = false;
    SoundRecord* record = ClaimForDelete(handle, &claimed);
    if (record == nullptr) return -1;
    // The stream lock first: a refill of this buffer ends before the record goes, and none
    // starts after it has left the table.
    SoundRecord* holder = EnterStreamLock(record);
    if (record->streamFlag)
        StopStreamSound(handle);
    else if (record->buffers[0].valid)
        StopSoundHandle(handle);

    SoundHandle pendingOwner = -1;
    if (!record->streamFlag) {
        for (int i = 0; i < record->bufferCount && i < kMaxSoundBuffers; ++i)
            if (record->buffers[i].valid) ReleaseSoundBufferObject(&record->buffers[i]);
        if (record->pcmReferences != nullptr) {
            if (--*record->pcmReferences == 0) {
                if (record->pcmData) FreeMemory(record->pcmData);
                FreeMemory(record->pcmReferences);
            }
        }
        record->pcmData = nullptr;
        record->pcmReferences = nullptr;
    } else {
        SoundRecord* owner = record->owner != -1 ? FindSoundRecord(record->owner) : nullptr;
        if (owner != nullptr) {
            --owner->sharers;
            // Finished below, once this record has gone: both use the owner's stream lock.
            if (owner != record && owner->deletePending && owner->sharers <= 0)
                pendingOwner = record->owner;
        }
        if (record->sharers > 0) {
            record->deletePending = 1;
            LeaveStreamLock(holder);
            if (claimed) record->keeper = 0;
            return 0;
        }
    }
    RemoveSoundRecord(handle, record);
    if (record->streamFlag) {
        CloseSourceStreams(record);
        if (record->buffers[0].valid) ReleaseSoundBufferObject(&record->buffers[0]);
    }
    LeaveStreamLock(holder);
    V_DeleteCriticalSection(&record->streamLock);
    FreeMemory(record);
    if (pendingOwner != -1) DeleteSound(pendingOwner);
    return 0;
}

}  // namespace

int DeleteSoundHandle(SoundHandle handle, int) {
    SoundCall call;
    if (!call || g_SoundSystem.directSound == nullptr) return -1;
    return DeleteSound(handle);
}

// A record that another thread is making is left to it.
int DeleteAllSounds(int) {
    SoundCall call;
    if (!call || g_SoundSystem.directSound == nullptr) return -1;
    for (int slot = 0;; ++slot) {
        EnterSoundLock();
        const bool more = slot < g_SoundTable.areaEnd;
        SoundRecord* record = more ? g_SoundTable.slots[slot].load() : nullptr;
        const SoundHandle handle = record ? MakeHandle(record->checkNumber, slot) : -1;
        LeaveSoundLock();
        if (!more) break;
        if (handle != -1) DeleteSound(handle);
    }
    return 0;
}

int SetSoundCreateType(int type) {
    if (type > 3 || type < 0) return -1;
    g_SoundSystem.createType = type == 1 ? 0 : type;
    return 0;
}

int GetSoundCreateType() { return g_SoundSystem.createType; }

int GetSoundLengthSamples(SoundHandle handle) {
    SoundCall call;
    if (!call) return -1;
    SoundRecordRef record(handle);
    if (record == nullptr) return -1;
    if (record->streamFlag) return record->totalSamples;
    if (record->format.nBlockAlign == 0) return 0;
    return static_cast<int>(record->pcmSize / record->format.nBlockAlign);
}

int GetSoundLengthMs(SoundHandle handle) {
    SoundCall call;
    if (!call) return -1;
    SoundRecordRef record(handle);
    if (record == nullptr) return -1;
    return ConvertSamplesToMs(GetSoundLengthSamples(handle),
                              static_cast<int32_t>(record->format.nSamplesPerSec));
}
