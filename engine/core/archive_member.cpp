// Reading archive members: stored members straight from the archive, compressed members decoded
// whole into a buffer of their own at open.
#include <cstring>

#include "core/archive.h"
#include "core/direct_file.h"
#include "core/lz.h"

namespace {

bool IsStored(const ArchiveRecord* record, const ArchiveEntry& entry) {
    return record->header.version < 2 || entry.packedSize == kArchiveStoredMember;
}

// Decodes the member's packed block (already unscrambled) into its decoded buffer.
bool DecodeMember(ArchiveMemberState* state, const unsigned char* packed) {
    // DecodeArchiveData returns the decoded byte count or a negative value; only an exact match
    // with the entry's size is accepted.
    const int64_t result =
        DecodeArchiveData(packed, state->entry.packedSize, state->decoded, state->entry.size);
    if (result >= 0 && static_cast<uint64_t>(result) == state->entry.size) return true;
    LogDamagedArchive(nullptr, "compressed member does not decode to its size");
    // A damaged member makes every later ReadArchiveMember call return 0.
    state->damaged = 1;
    return false;
}

// Finishes a posted read once the archive file is idle.
int FinishPending(ArchiveMemberState* state) {
    ArchiveRecord* record = state->archive;
    // While the archive file still has the request in hand, this returns 0 and keeps pendingKind
    // set, so callers poll again.
    if (IsDirectFileIdle(record->file) == 0) return 0;
    // Kind 1 is the packed block posted at open; the other kind, 2, is a stored-member read posted
    // by ReadArchiveMember.
    if (state->pendingKind == 1) {
        if (state->pendingDelivered != state->entry.packedSize) {
            LogDamagedArchive(nullptr, "compressed member unreadable");
            state->damaged = 1;
        } else {
            // Unscrambling takes the bytes' offset in the archive, so the offset recorded at
            // posting must be the one the bytes were read from.
            ScrambleArchiveBytes(state->entry.packedSize, state->readBuffer, state->pendingOffset,
                                 record->key);
            DecodeMember(state, state->readBuffer);
        }
        // The packed copy is freed whether decoding worked or not; reads then come from the
        // decoded buffer, or return 0 when damaged.
        FreeMemory(state->readBuffer);
        state->readBuffer = nullptr;
    } else {
        // Only what arrived counts: the archive file may have been cut short since its open.
        ScrambleArchiveBytes(state->pendingDelivered, state->pendingDestination,
                             state->pendingOffset, record->key);
        if (state->pendingDelivered < state->pendingLength) {
            // ReadArchiveMember already advanced by the full request. Example: position 100 after
            // a posted read of 50 from 50, with 30 delivered, becomes 80, and the member's size
            // becomes 80, so the next read finds the end.
            state->position -= state->pendingLength - state->pendingDelivered;
            state->entry.size = state->position;
        }
    }
    // With no kind pending, PollArchiveMemberRead returns 1 at once.
    state->pendingKind = 0;
    return 1;
}

void WaitPending(ArchiveMemberState* state) {
    // For a member opened without asyncFlag, or with nothing posted, the first poll returns 1 and
    // nothing waits.
    while (PollArchiveMemberRead(state) == 0) {
        WaitDirectFile(state->archive->file);
    }
}

}  // namespace

int OpenArchiveMember(ArchiveMemberState* state, ArchiveRecord* record, const char* memberPath,
                      int asyncFlag) {
    // The archive's table and image are only usable once a whole-file load has finished.
    WaitArchiveLoaded(record);
    ArchiveEntry entry;
    if (FindArchiveEntry(memberPath, record, &entry) != 0) return -1;
    // The state is cleared only after the entry is found, so a missing member leaves it as it was.
    std::memset(state, 0, sizeof(*state));
    state->archive = record;
    state->entry = entry;
    state->asyncFlag = asyncFlag;
    // The sum is made in 64 bits so the header's data offset plus the entry's offset cannot wrap.
    state->archiveOffset = static_cast<uint64_t>(record->header.dataOffset) + entry.dataOffset;

    // A member starting past the end gets 0 available, so any nonzero size fails below. Example:
    // archive size 1000, offset 900, size 150 gives 100 available and a failure.
    const uint64_t available =
        state->archiveOffset <= record->size ? record->size - state->archiveOffset : 0;
    if (IsStored(record, entry)) {
        if (entry.size > available) {
            LogDamagedArchive(nullptr, "member beyond the end of the archive");
            std::memset(state, 0, sizeof(*state));
            return -1;
        }
        return 0;
    }
    // Compressed: check the packed block's place and the claimed size before allocating.
    if (entry.packedSize < kArchiveDataHeadSize || entry.packedSize > available ||
        entry.size > GetArchiveDataDecodedLimit(entry.packedSize)) {
        LogDamagedArchive(nullptr, "compressed member sizes");
        std::memset(state, 0, sizeof(*state));
        return -1;
    }
    // An empty member still gets one byte: a non-null decoded pointer is what makes
    // ReadArchiveMember copy from it.
    state->decoded = static_cast<unsigned char*>(VELK_ALLOC(entry.size != 0 ? entry.size : 1));
    if (state->decoded == nullptr) {
        std::memset(state, 0, sizeof(*state));
        return -1;
    }
    if (record->inMemory != 0) {
        // An in-memory record's image is unscrambled when it is loaded, so the packed block is
        // decoded where it lies.
        if (!DecodeMember(state, record->image + state->archiveOffset)) {
            CloseArchiveMember(state);
            return -1;
        }
        return 0;
    }
    state->readBuffer = static_cast<unsigned char*>(VELK_ALLOC(entry.packedSize));
    if (state->readBuffer == nullptr) {
        CloseArchiveMember(state);
        return -1;
    }
    // A posted read returns the requested length at once, so the check below catches a short or
    // failed read only when waited for; pendingDelivered is filled in later.
    const int64_t read = ReadArchiveFileAt(record, state->archiveOffset, state->readBuffer,
                                           entry.packedSize,
                                           asyncFlag != 0 ? &state->pendingDelivered : nullptr);
    if (read != entry.packedSize) {
        LogDamagedArchive(nullptr, "compressed member unreadable");
        CloseArchiveMember(state);
        return -1;
    }
    // FinishPending unscrambles and decodes later; read, seek, tell, eof and close all wait for it
    // first.
    if (asyncFlag != 0) {
        state->pendingKind = 1;
        state->pendingOffset = state->archiveOffset;
        return 0;
    }
    ScrambleArchiveBytes(entry.packedSize, state->readBuffer, state->archiveOffset, record->key);
    const bool decoded = DecodeMember(state, state->readBuffer);
    FreeMemory(state->readBuffer);
    state->readBuffer = nullptr;
    if (!decoded) {
        CloseArchiveMember(state);
        return -1;
    }
    return 0;
}

int PollArchiveMemberRead(ArchiveMemberState* state) {
    if (state->asyncFlag == 0 || state->pendingKind == 0) return 1;
    return FinishPending(state);
}

size_t ReadArchiveMember(ArchiveMemberState* state, void* buffer, size_t bytes) {
    WaitPending(state);
    // endFlag is set only by a read that starts at or past the end; a read ending exactly at the
    // size leaves it clear.
    if (state->damaged != 0 || state->endFlag != 0) return 0;
    const uint32_t size = state->entry.size;
    if (state->position >= size) {
        state->endFlag = 1;
        return 0;
    }
    uint32_t n = size - state->position;
    // Example: size 100, position 90, 64 bytes asked gives n 10.
    if (bytes < n) n = static_cast<uint32_t>(bytes);
    if (n == 0) return 0;
    ArchiveRecord* record = state->archive;
    if (state->decoded != nullptr) {
        std::memcpy(buffer, state->decoded + state->position, n);
    } else if (record->inMemory != 0) {
        std::memcpy(buffer, record->image + state->archiveOffset + state->position, n);
    } else {
        const uint64_t offset = state->archiveOffset + state->position;
        const bool wait = state->asyncFlag == 0;
        const int64_t read =
            ReadArchiveFileAt(record, offset, buffer, n, wait ? nullptr : &state->pendingDelivered);
        // A posted read advances the position by all of n now; FinishPending takes back what did
        // not arrive.
        if (read < 0) return 0;
        if (!wait) {
            state->pendingKind = 2;
            state->pendingOffset = offset;
            state->pendingDestination = static_cast<unsigned char*>(buffer);
            state->pendingLength = n;
        } else {
            // The archive file may have shrunk since its open: report what arrived; the member
            // ends there now.
            if (read < n) state->entry.size = state->position + static_cast<uint32_t>(read);
            n = static_cast<uint32_t>(read);
            ScrambleArchiveBytes(n, buffer, offset, record->key);
        }
    }
    state->position += n;
    state->endFlag = 0;
    return n;
}

// Origin 0 counts from the start, 1 from the current position, 2 from the member's end. The target
// is clamped to 0 through size, so seeking never fails. Example: offset -10 from the end of 100
// bytes gives 90.
int SeekArchiveMember(ArchiveMemberState* state, int32_t offset, int origin) {
    WaitPending(state);
    int64_t target = offset;
    if (origin == 1) target += state->position;
    else if (origin == 2) target += state->entry.size;
    if (target < 0) target = 0;
    if (target > state->entry.size) target = state->entry.size;
    state->position = static_cast<uint32_t>(target);
    state->endFlag = 0;
    return 0;
}

int32_t TellArchiveMember(ArchiveMemberState* state) {
    WaitPending(state);
    return static_cast<int32_t>(state->position);
}

int IsArchiveMemberEof(ArchiveMemberState* state) {
    WaitPending(state);
    return state->endFlag != 0 ? -1 : 0;
}

int CloseArchiveMember(ArchiveMemberState* state) {
    // A cleared state has no archive, so closing twice skips the wait. Waiting first keeps a
    // posted read from landing in a buffer freed below.
    if (state->archive != nullptr) WaitPending(state);
    if (state->decoded != nullptr) FreeMemory(state->decoded);
    if (state->readBuffer != nullptr) FreeMemory(state->readBuffer);
    std::memset(state, 0, sizeof(*state));
    return 0;
}

int GetArchiveMemberLocation(ArchiveRecord* record, const char* path, uint32_t* offset,
                             uint32_t* size) {
    WaitArchiveLoaded(record);
    ArchiveEntry entry;
    if (FindArchiveEntry(path, record, &entry) != 0) return -1;
    const uint64_t location = static_cast<uint64_t>(record->header.dataOffset) + entry.dataOffset;
    // For a compressed member the range checked is its packed block, while the size reported is
    // the decoded size.
    const uint64_t length = IsStored(record, entry) ? entry.size : entry.packedSize;
    // Written as a subtraction so offset plus length cannot overflow.
    if (location > record->size || length > record->size - location) {
        LogDamagedArchive(nullptr, "member beyond the end of the archive");
        return -1;
    }
    *offset = static_cast<uint32_t>(location);
    *size = entry.size;
    return 0;
}
