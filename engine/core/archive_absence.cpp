// Remembered answers that no archive stands in for any folder of a directory, so that a path in a
// directory without archives is resolved without a look at the file system. An archive for the
// folder F would lie in F's parent, so each answer keeps every folder on the directory's path but
// the last under the folder watch, which tells the names that arrive in each (made, renamed or
// linked in by another program); a name that leaves makes no archive. An answer remembers each
// folder's count of changes when it was found, and a folder whose count moved on has its own
// archive name looked at again only when a name that arrived may be it, so a change forgets only
// what it can affect. A folder that can no longer be watched (removed, or renamed away) takes
// every answer that relied on it.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/archive.h"
#include "platform/kernel/folder_listing.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr size_t kMaxWatchedArchiveFolders = 256;
constexpr size_t kMaxKnownAbsences = 1024;
constexpr size_t kMaxFoldersOfAbsence = 64;
constexpr size_t kMaxChangedNames = 32;

struct WatchedFolder {
    WatchedFolderRef ref;
    uint64_t stamp = 0;      // its stamp when its changes were last taken
    uint64_t confirmed = 0;  // the newest stamp of any folder when it was last found unchanged
    uint64_t changes = 0;    // times it was found changed since it was first kept
    // The names arrived after the count namesFrom, upper-cased, each with the count of its latest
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
    std::unordered_map<std::string, WatchedFolder> folders;  // by the folder's library name
    Absent absent;                  // directory -> its folders
    // The folders looked at, their stamps and a name being taken, kept to spare allocations.
    std::vector<WatchedFolderRef*> refs;
    std::vector<uint64_t> stamps;
    std::string name;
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
    return !folders.empty() && folders.size() <= kMaxFoldersOfAbsence;
}

void Forget(ArchiveAbsence& absence) {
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

// Takes the names arrived in the folder since its changes were last taken; when they are not all
// known, none are (every answer that relies on the folder looks at it again). False when the
// folder can no longer be kept.
bool TakeChangedNames(ArchiveAbsence& absence, WatchedFolder& folder) {
    struct Taken {
        WatchedFolder& folder;
        std::string& upper;
        bool any;
    } taken{folder, absence.name, false};
    const auto take = [](void* context, const std::string& name) {
        Taken& into = *static_cast<Taken*>(context);
        into.any = true;
        into.upper.assign(name);
        for (char& c : into.upper) {
            if (static_cast<unsigned char>(c) >= 0x80) return true;
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
        }
        KeepChangedName(into.folder, into.upper.data(), into.upper.size());
        return true;
    };
    ++folder.changes;
    bool complete = false;
    const uint64_t stamp =
        ReadWatchedFolderChanges(folder.ref, folder.stamp, complete, take, &taken);
    if (stamp == 0) return false;
    folder.stamp = stamp;
    if (!complete || !taken.any) {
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

// Brings the folders up to date after one look at the watch's reports for all of them: each one
// changed since counts a change and has its arrived names taken. False when one of them can no
// longer be kept: it is dropped.
template <typename Entry>
bool TakeChanges(ArchiveAbsence& absence, std::vector<Entry>& folders) {
    std::vector<WatchedFolderRef*>& refs = absence.refs;
    refs.clear();
    uint64_t since = UINT64_MAX;
    for (const Entry& entry : folders) {
        refs.push_back(&FolderOf(entry)->ref);
        since = std::min(since, FolderOf(entry)->confirmed);
    }
    absence.stamps.resize(refs.size());
    bool changed = false;
    const uint64_t newest =
        ReadWatchedFolderStamps(refs.data(), refs.size(), absence.stamps.data(), since, changed);
    if (!changed) return true;
    for (size_t i = 0; i < folders.size(); ++i) {
        WatchedFolder* folder = FolderOf(folders[i]);
        if (absence.stamps[i] != folder->stamp &&
            (absence.stamps[i] == 0 || !TakeChangedNames(absence, *folder))) {
            Drop(absence, folder);
            return false;
        }
        folder->confirmed = newest;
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
    if (!TakeChanges(absence, known.folders)) return false;
    // The archive name in each folder that changed since is looked at again, after its changes
    // were taken, so that a change made meanwhile moves its count on anew.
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
        WatchedFolder watched;
        watched.stamp = KeepNamedWatchedFolder(folder.c_str(), watched.ref);
        if (watched.stamp == 0) return false;
        absence.folders.emplace(folder, std::move(watched));
    }
    // The changed ones are brought up to date before this look at the names.
    return TakeChanges(absence, kept);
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
