// Links that keep dropped files whose names code page 932 cannot write: each is made in a
// folder of the layer's own below the temporary folder, in a numbered folder of its own so
// that two such files never clash, under the file's name with each character the code page
// lacks replaced. The process that made them removes them, and the folder, when it ends; the
// folders of processes that ended without doing so (a fatal exit, a crash) are removed whenever
// links are made.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/file_names.h"
#include "platform/kernel/kernel.h"
#include "platform/shell/shell.h"

namespace {

struct DropLinks {
    std::mutex lock;
    pid_t owner = 0;
    std::string folder;  // UTF-8, without its closing '/'
    std::vector<std::string> made;  // links and numbered folders, in the order made
    int lockFile = -1;  // the folder's lock, held while the process runs
};

constexpr char kFolderPrefix[] = "velk-drops-";

DropLinks& Links() {
    static DropLinks* links = new DropLinks;
    return *links;
}

void RemoveLinks() {
    DropLinks& links = Links();
    std::lock_guard<std::mutex> guard(links.lock);
    if (links.owner != getpid()) return;  // a forked child leaves its parent's links alone
    for (auto it = links.made.rbegin(); it != links.made.rend(); ++it)
        if (unlink(it->c_str()) != 0) rmdir(it->c_str());
    unlink((links.folder + "/lock").c_str());
    close(links.lockFile);
    rmdir(links.folder.c_str());
    links.made.clear();
}

// Removes the link folders in the temporary folder (UTF-8, ending in '/') whose lock no process
// holds any more: the lock goes with the process that held it, however it ended.
void RemoveLinksOfEndedProcesses(const std::string& temporary) {
    DIR* folder = opendir(temporary.c_str());
    if (folder == nullptr) return;
    while (const dirent* entry = readdir(folder)) {
        if (strncmp(entry->d_name, kFolderPrefix, sizeof kFolderPrefix - 1) != 0) continue;
        const std::string path = temporary + entry->d_name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
            continue;
        const int lock = open((path + "/lock").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (lock < 0) continue;
        std::error_code ignored;
        if (flock(lock, LOCK_EX | LOCK_NB) == 0) std::filesystem::remove_all(path, ignored);
        close(lock);
    }
    closedir(folder);
}

// Takes the folder's lock for the life of the process. The lock file gets its name only once
// held, so that no other process's sweep takes a folder being made for one that has ended.
bool LockFolder(DropLinks& links, const std::string& folder) {
    const std::string fresh = folder + "/lock.new";
    const int lock = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (lock >= 0 && flock(lock, LOCK_EX) == 0 &&
        rename(fresh.c_str(), (folder + "/lock").c_str()) == 0) {
        links.lockFile = lock;
        return true;
    }
    if (lock >= 0) close(lock);
    unlink(fresh.c_str());
    rmdir(folder.c_str());
    return false;
}

// The layer's folder for links, made at first use; false when none can be made.
bool LinkFolder(DropLinks& links) {
    char temporary[V_MAX_PATH];
    std::string folder;
    const V_DWORD length = V_GetTempPathA(sizeof temporary, temporary);
    if (length == 0 || length >= sizeof temporary || !Cp932ToUtf8String(temporary, folder))
        return false;
    RemoveLinksOfEndedProcesses(folder);
    if (!links.folder.empty() && links.owner == getpid()) return true;
    folder += std::string(kFolderPrefix) + "XXXXXX";
    if (mkdtemp(folder.data()) == nullptr || !LockFolder(links, folder)) return false;
    if (links.owner == 0) atexit(RemoveLinks);
    links.owner = getpid();
    links.folder = folder;
    links.made.clear();
    return true;
}

}  // namespace

bool ShellLinkDroppedFile(const char* nativeName, std::string& name) {
    DropLinks& links = Links();
    std::lock_guard<std::mutex> guard(links.lock);
    std::string target = nativeName;
    if (target.empty()) return false;
    if (target[0] != '/') {
        char current[4096];
        if (getcwd(current, sizeof current) == nullptr) return false;
        target = std::string(current) + "/" + target;
    }
    if (!LinkFolder(links)) return false;
    const size_t slash = target.find_last_of('/');
    char leaf[V_MAX_PATH];
    V_Utf8ToCp932Replacing(target.c_str() + slash + 1, leaf, sizeof leaf);
    for (char* p = leaf; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) {
            if (p[1] != '\0') ++p;
        } else if (*p == '?' || *p == '*' || *p == '\\') {
            *p = '_';  // no wildcard or separator of the library's in a name
        }
    }
    std::string leafUtf8;
    if (!Cp932ToUtf8String(leaf, leafUtf8)) return false;
    const std::string number = std::to_string(links.made.size());
    const std::string holder = links.folder + "/" + number;
    if (mkdir(holder.c_str(), 0700) != 0) return false;
    links.made.push_back(holder);
    const std::string link = holder + "/" + leafUtf8;
    if (symlink(target.c_str(), link.c_str()) != 0) return false;
    links.made.push_back(link);
    std::string folderCp932;
    if (!Utf8ToCp932String(links.folder.c_str(), folderCp932)) return false;
    name = folderCp932 + "/" + number + "/" + leaf;
    return true;
}
