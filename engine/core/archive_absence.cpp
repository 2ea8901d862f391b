// Remembered answers that no archive stands in for any folder of a directory, so that a path in a
// directory without archives is resolved without a look at the file system. An archive for the
// folder F would lie in F's parent, so each answer keeps a change notification of every folder on
// the directory's path but the last; a change of names in any of them (an archive made, renamed
// or removed by another program) signals it, and the answer is given up at the next open.
#include <string>
#include <unordered_map>
#include <vector>

#include "core/archive.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr size_t kMaxWatchedArchiveFolders = 256;
constexpr size_t kMaxWaitedFolders = 64;  // the most handles one wait takes

struct ArchiveAbsence {
    std::unordered_map<std::string, V_HANDLE> folders;              // folder -> notification
    std::unordered_map<std::string, std::vector<V_HANDLE>> absent;  // directory -> its folders'
    std::string key;  // the directory looked up, kept to spare an allocation per look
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
    for (auto& [folder, handle] : absence.folders) V_FindCloseChangeNotification(handle);
    absence.folders.clear();
    absence.absent.clear();
}

}  // namespace

bool IsArchiveNameFree(const char* name) {
    if (V_GetFileAttributesA(name) != V_INVALID_FILE_ATTRIBUTES) return false;
    const V_DWORD error = V_GetLastError();
    return error == V_ERROR_FILE_NOT_FOUND || error == V_ERROR_PATH_NOT_FOUND;
}

bool IsArchiveAbsenceKnown(const char* full, size_t directoryLength) {
    ArchiveAbsence& absence = Absence();
    absence.key.assign(full, directoryLength);
    auto it = absence.absent.find(absence.key);
    if (it == absence.absent.end()) return false;
    if (V_WaitForMultipleObjects(static_cast<V_DWORD>(it->second.size()), it->second.data(),
                                 V_FALSE, 0) == V_WAIT_TIMEOUT)
        return true;
    const std::vector<V_HANDLE> handles = it->second;
    for (;;) {
        const V_DWORD result = V_WaitForMultipleObjects(static_cast<V_DWORD>(handles.size()),
                                                        handles.data(), V_FALSE, 0);
        if (result == V_WAIT_TIMEOUT) return true;
        // A folder changed: every answer that relied on it is given up. This one holds on when
        // its archive name in that folder is still free, looked at after the notification is
        // armed again, so that a change made meanwhile signals it anew.
        absence.absent.clear();
        std::vector<std::string> folders;
        if (result >= handles.size() || !ArchiveFolders(full, directoryLength, folders) ||
            !V_FindNextChangeNotification(handles[result]))
            return false;
        const size_t end = result + 1 < folders.size() ? folders[result + 1].size() : directoryLength;
        const std::string archive = std::string(full, end) + ".VKA";
        if (!IsArchiveNameFree(archive.c_str())) return false;
        absence.absent[absence.key] = handles;
    }
}

bool WatchArchiveFolders(const char* full, size_t directoryLength) {
    ArchiveAbsence& absence = Absence();
    std::vector<std::string> folders;
    if (!ArchiveFolders(full, directoryLength, folders)) return false;
    if (absence.folders.size() + folders.size() > kMaxWatchedArchiveFolders) Forget(absence);
    std::vector<V_HANDLE> kept;
    for (const std::string& folder : folders) {
        auto it = absence.folders.find(folder);
        if (it != absence.folders.end()) {
            kept.push_back(it->second);
            continue;
        }
        const V_HANDLE handle = V_FindFirstChangeNotificationA(
            folder.c_str(), V_FALSE, V_FILE_NOTIFY_CHANGE_FILE_NAME | V_FILE_NOTIFY_CHANGE_DIR_NAME);
        if (handle == V_INVALID_HANDLE_VALUE) return false;
        absence.folders.emplace(folder, handle);
    }
    // The signalled ones are armed again for this look; answers that relied on their signal are
    // given up first.
    for (;;) {
        if (kept.empty()) return true;
        const V_DWORD result =
            V_WaitForMultipleObjects(static_cast<V_DWORD>(kept.size()), kept.data(), V_FALSE, 0);
        if (result == V_WAIT_TIMEOUT) return true;
        if (result >= kept.size()) return false;
        absence.absent.clear();
        if (!V_FindNextChangeNotification(kept[result])) return false;
        kept.erase(kept.begin() + static_cast<long>(result));
    }
}

void RememberArchiveAbsence(const char* full, size_t directoryLength) {
    ArchiveAbsence& absence = Absence();
    std::vector<std::string> folders;
    if (!ArchiveFolders(full, directoryLength, folders)) return;
    std::vector<V_HANDLE> handles;
    for (const std::string& folder : folders) {
        auto it = absence.folders.find(folder);
        if (it == absence.folders.end()) return;
        handles.push_back(it->second);
    }
    absence.absent[std::string(full, directoryLength)] = std::move(handles);
}
