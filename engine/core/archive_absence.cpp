// Remembered answers that no archive stands in for any folder of a directory, so that a path in a
// directory without archives is resolved without a look at the file system. An archive for the
// folder F would lie in F's parent, so each answer keeps a change notification of every folder on
// the directory's path but the last. Each notification counts the changes it reported (a name
// made, renamed or removed by another program) and keeps the names those changes named; an
// answer remembers the counts it was found with, and a folder whose count moved on has its own
// archive name looked at again only when a changed name may be it, so a change forgets only what
// it can affect. A folder that can no longer be watched (removed, or
// renamed away) takes every answer that relied on it.
#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/archive.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr size_t kMaxWatchedArchiveFolders = 256;
constexpr size_t kMaxKnownAbsences = 1024;
constexpr size_t kMaxWaitedFolders = 64;  // the most handles one wait takes
constexpr size_t kMaxChangedNames = 32;

struct WatchedFolder {
    explicit WatchedFolder(V_HANDLE handle) : handle(handle) {}
    V_HANDLE handle;
    uint64_t changes = 0;  // changes reported since it was first armed
    // The names changed after the count namesFrom, upper-cased, each with the count of its latest
    // change: those of plain ASCII only, as no other name can be an archive name that is looked
    // at without a look at the folder. In no order; the slots past `named` keep their strings'
    // room for the next names.
    uint64_t namesFrom = 0;
    size_t named = 0;
    std::pair<uint64_t, std::string> names[kMaxChangedNames];
};

// One of the folders an archive of a directory's folders would lie in.
struct FolderOfAbsence {
    WatchedFolder* folder;
    std::string archive;  // the archive name in it
    size_t leaf;          // where its own name starts
    uint64_t seen;        // its change count when that name was found free
};

struct KnownAbsence {
    std::vector<FolderOfAbsence> folders;
};

// Directories are looked up by a part of the path they are in, without a copy.
struct DirectoryHash {
    using is_transparent = void;
    size_t operator()(std::string_view directory) const {
        return std::hash<std::string_view>()(directory);
    }
};

using Absent = std::unordered_map<std::string, KnownAbsence, DirectoryHash, std::equal_to<>>;

struct ArchiveAbsence {
    std::unordered_map<std::string, WatchedFolder> folders;  // folder -> notification
    Absent absent;                  // directory -> its folders
    std::vector<V_HANDLE> handles;  // the notifications waited on, kept to spare an allocation
    // The answer the latest look found, which a look at the same directory again takes without
    // a search; none once any answer is taken out.
    Absent::value_type* latest = nullptr;
};

ArchiveAbsence& Absence() {
    static ArchiveAbsence* absence = new ArchiveAbsence;
    return *absence;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The folders an archive of one of the directory's folders would lie in: the root (with its
// drive) and every folder on the way but the directory itself. False for a network path.
bool ArchiveFolders(const char* full, size_t directoryLength, std::vector<std::string>& folders) {
    if (IsSeparator(full[0]) && IsSeparator(full[1])) return false;
    bool first = true;
    for (size_t i = 0; i < directoryLength; ++i) {
        if (IsShiftJisLead(static_cast<unsigned char>(full[i])) && full[i + 1] != '\0') {
            ++i;
            continue;
        }
        if (!IsSeparator(full[i])) continue;
        folders.emplace_back(full, first ? i + 1 : i);  // the root keeps its separator
        first = false;
    }
    return !folders.empty() && folders.size() <= kMaxWaitedFolders;
}

void Forget(ArchiveAbsence& absence) {
    for (auto& [folder, watched] : absence.folders) V_FindCloseChangeNotification(watched.handle);
    absence.folders.clear();
    absence.absent.clear();
    absence.latest = nullptr;
}

// Drops a folder that can no longer be watched with every answer that relied on it.
void Drop(ArchiveAbsence& absence, WatchedFolder* folder) {
    absence.latest = nullptr;
    for (auto it = absence.absent.begin(); it != absence.absent.end();) {
        bool relies = false;
        for (const FolderOfAbsence& on : it->second.folders) relies = relies || on.folder == folder;
        it = relies ? absence.absent.erase(it) : std::next(it);
    }
    V_FindCloseChangeNotification(folder->handle);
    for (auto it = absence.folders.begin(); it != absence.folders.end(); ++it) {
        if (&it->second == folder) {
            absence.folders.erase(it);
            return;
        }
    }
}

// Keeps a changed name (upper-cased plain ASCII) with the folder's current count, in place of
// the same name's earlier change; with no room the oldest goes.
void KeepChangedName(WatchedFolder& folder, const char* name, size_t length) {
    size_t slot = 0;
    while (slot < folder.named &&
           folder.names[slot].second.compare(0, std::string::npos, name, length) != 0)
        ++slot;
    if (slot == folder.named) {
        if (folder.named < kMaxChangedNames) {
            ++folder.named;
        } else {
            slot = 0;
            for (size_t i = 1; i < kMaxChangedNames; ++i)
                if (folder.names[i].first < folder.names[slot].first) slot = i;
            folder.namesFrom = folder.names[slot].first;
        }
        folder.names[slot].second.assign(name, length);
    }
    folder.names[slot].first = folder.changes;
}

// Arms the folder's notification again and keeps the names its changes named; when they are not
// all known, none are (every answer that relies on the folder looks at it again).
bool TakeChangedNames(WatchedFolder& folder) {
    alignas(V_FILE_NOTIFY_INFORMATION) unsigned char buffer[4096];
    V_DWORD returned = 0;
    if (!V_ReadDirectoryChangesW(folder.handle, buffer, sizeof buffer, V_FALSE,
                                 V_FILE_NOTIFY_CHANGE_FILE_NAME | V_FILE_NOTIFY_CHANGE_DIR_NAME,
                                 &returned, nullptr, nullptr))
        return false;
    bool known = returned > 0;
    char name[sizeof buffer / 2];
    for (V_DWORD at = 0; known;) {
        const auto* record = reinterpret_cast<const V_FILE_NOTIFY_INFORMATION*>(buffer + at);
        const V_DWORD length = record->FileNameLength / 2;
        V_DWORD i = 0;
        for (; i < length; ++i) {
            const char16_t c = record->FileName[i];
            if (c >= 0x80) break;
            name[i] = static_cast<char>(c >= u'a' && c <= u'z' ? c - 0x20 : c);
        }
        if (i == length) KeepChangedName(folder, name, length);
        if (record->NextEntryOffset == 0) break;
        at += record->NextEntryOffset;
    }
    if (!known) {
        folder.named = 0;
        folder.namesFrom = folder.changes;
    }
    return true;
}

// True when no name changed in the folder since the count `seen` can be the archive's own.
bool NoChangeNamed(const FolderOfAbsence& entry) {
    const WatchedFolder& folder = *entry.folder;
    if (entry.seen < folder.namesFrom) return false;
    const char* leaf = entry.archive.c_str() + entry.leaf;
    for (const char* p = leaf; *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    for (size_t i = 0; i < folder.named; ++i)
        if (folder.names[i].first > entry.seen && folder.names[i].second == leaf) return false;
    return true;
}

WatchedFolder* FolderOf(WatchedFolder* folder) { return folder; }
WatchedFolder* FolderOf(const FolderOfAbsence& entry) { return entry.folder; }

// Arms again the signalled notifications among the folders, counting a change for each, in one
// pass (a folder changed again meanwhile is signalled for the next look). Each one armed again
// moves behind the others, so that a folder changed all the time is looked at last and a look
// that finds it alone takes one wait. False when one of them can no longer be watched: it is
// dropped.
template <typename Entry>
bool Rearm(ArchiveAbsence& absence, std::vector<Entry>& folders) {
    std::vector<V_HANDLE>& handles = absence.handles;
    handles.clear();
    for (const Entry& entry : folders) handles.push_back(FolderOf(entry)->handle);
    for (size_t from = 0, end = folders.size(); from < end; --end) {
        const V_DWORD result = V_WaitForMultipleObjects(static_cast<V_DWORD>(end - from),
                                                        handles.data() + from, V_FALSE, 0);
        if (result == V_WAIT_TIMEOUT) return true;
        if (result >= end - from) {
            Forget(absence);
            return false;
        }
        from += result;
        WatchedFolder* folder = FolderOf(folders[from]);
        ++folder->changes;
        if (!TakeChangedNames(*folder)) {
            Drop(absence, folder);
            return false;
        }
        std::rotate(folders.begin() + static_cast<long>(from),
                    folders.begin() + static_cast<long>(from) + 1, folders.end());
        std::rotate(handles.begin() + static_cast<long>(from),
                    handles.begin() + static_cast<long>(from) + 1, handles.end());
    }
    return true;
}

}  // namespace

bool IsArchiveNameFree(const char* name) {
    if (V_GetFileAttributesA(name) != V_INVALID_FILE_ATTRIBUTES) return false;
    const V_DWORD error = V_GetLastError();
    return error == V_ERROR_FILE_NOT_FOUND || error == V_ERROR_PATH_NOT_FOUND;
}

bool IsArchiveAbsenceKnown(const char* full, size_t directoryLength) {
    ArchiveAbsence& absence = Absence();
    const std::string_view directory(full, directoryLength);
    if (absence.latest == nullptr || absence.latest->first != directory) {
        auto it = absence.absent.find(directory);
        if (it == absence.absent.end()) return false;
        absence.latest = &*it;
    }
    KnownAbsence& known = absence.latest->second;
    if (!Rearm(absence, known.folders)) return false;
    // The archive name in each folder that changed since is looked at again, after its
    // notification was armed again, so that a change made meanwhile signals it anew.
    for (FolderOfAbsence& entry : known.folders) {
        if (entry.seen == entry.folder->changes) continue;
        if (NoChangeNamed(entry)) {
            entry.seen = entry.folder->changes;
            continue;
        }
        if (!IsArchiveNameFree(entry.archive.c_str())) {
            absence.absent.erase(absence.absent.find(directory));
            absence.latest = nullptr;
            return false;
        }
        entry.seen = entry.folder->changes;
    }
    return true;
}

bool WatchArchiveFolders(const char* full, size_t directoryLength) {
    ArchiveAbsence& absence = Absence();
    std::vector<std::string> folders;
    if (!ArchiveFolders(full, directoryLength, folders)) return false;
    if (absence.folders.size() + folders.size() > kMaxWatchedArchiveFolders) Forget(absence);
    std::vector<WatchedFolder*> kept;
    for (const std::string& folder : folders) {
        auto it = absence.folders.find(folder);
        if (it != absence.folders.end()) {
            kept.push_back(&it->second);
            continue;
        }
        const V_HANDLE handle = V_FindFirstChangeNotificationA(
            folder.c_str(), V_FALSE, V_FILE_NOTIFY_CHANGE_FILE_NAME | V_FILE_NOTIFY_CHANGE_DIR_NAME);
        if (handle == V_INVALID_HANDLE_VALUE) return false;
        absence.folders.emplace(std::piecewise_construct, std::forward_as_tuple(folder),
                               std::forward_as_tuple(handle));
    }
    // The signalled ones are armed again before this look at the names.
    return Rearm(absence, kept);
}

void RememberArchiveAbsence(const char* full, size_t directoryLength) {
    ArchiveAbsence& absence = Absence();
    std::vector<std::string> folders;
    if (!ArchiveFolders(full, directoryLength, folders)) return;
    KnownAbsence known;
    for (size_t i = 0; i < folders.size(); ++i) {
        auto it = absence.folders.find(folders[i]);
        if (it == absence.folders.end()) return;
        known.folders.push_back(
            {&it->second,
             GetArchiveName(full, i + 1 < folders.size() ? folders[i + 1].size() : directoryLength),
             folders[i].size() + (IsSeparator(folders[i].back()) ? 0 : 1), it->second.changes});
    }
    if (absence.absent.size() >= kMaxKnownAbsences) {
        absence.absent.clear();
        absence.latest = nullptr;
    }
    absence.absent[std::string(full, directoryLength)] = std::move(known);
}
