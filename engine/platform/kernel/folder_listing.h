// Folder listings of the file-name adapter: the names a folder holds, by their case-folded
// form, and the listings kept while the system reports every change to the folders.
#pragma once

#include <stdint.h>
#include <time.h>

#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct FolderListing {
    using Folded = std::unordered_map<std::u32string, std::set<std::string>>;
    timespec modified{};
    Folded folded;  // folded -> the names
    // The entries of the latest name and key taken out, kept for the next ones put in, so that a
    // name made and removed again and again allocates nothing.
    Folded::node_type spareKey;
    std::set<std::string>::node_type spareName;
};

// Reads a folder's names (UTF-8 path; empty for the current folder). False when it cannot be
// listed.
bool ReadFolderListing(const std::string& folder, FolderListing& listing);
// A name made in or moved into the folder, and one removed or moved out.
void AddToListing(FolderListing& listing, const std::string& name);
void RemoveFromListing(FolderListing& listing, const std::string& name);
// 2 when the listing holds a name other than `name` that equals it without regard to case
// (found gets the smallest such name), 0 when not.
int FindOtherCase(const FolderListing& listing, const std::string& name, std::string& found);
// 1 when the listing holds the name as written, else as FindOtherCase.
int AnswerFromListing(const FolderListing& listing, const std::string& name, std::string& found);

// Looks a name up in a folder through a listing kept under a change watch on the folder and on
// every folder above it, valid while the system reports every change to them, so that an answer
// needs no look at the file system (a relative folder lies below the current one). False when
// the folder cannot be kept so (the caller then asks the system); else result is as
// AnswerFromListing's.
bool LookUpInWatchedFolder(const std::string& folder, const std::string& name, std::string& found,
                           int& result);
// The whole lookup of a normalised path (as ResolveNormalizedPath's) answered from kept listings
// alone, from "/" or the current folder down. False when a folder on the way cannot be kept so,
// or the path holds "." or "..": the caller then looks itself.
bool ResolveInWatchedFolders(const std::string& path, std::string& resolved, bool& missing);

// Keeps a folder (absolute Linux path without its closing '/', as the system names it) under the
// watch with every folder above it, and gives its stamp: a number that changes with every name
// that arrives in it (made or moved in) and whenever its listing is dropped (a report lost, the
// mounts changed, the folder or one above it renamed or removed). 0 when the folder cannot be kept
// so. Names that leave a folder move no stamp.
uint64_t KeepWatchedFolder(const std::string& folder);
// A folder whose stamp is read again and again, with its place among the kept folders
// remembered while no kept folder is dropped.
struct WatchedFolderRef {
    std::string folder;  // as KeepWatchedFolder takes it
    const void* kept = nullptr;
    uint64_t drops = 0;
};
// As KeepWatchedFolder for a library folder name (code page 932; relative to the current folder
// or absolute), with the folder's path put in ref.
uint64_t KeepNamedWatchedFolder(const char* name, WatchedFolderRef& folder);
// Hands take(context, name) the names that arrived in the folder after the stamp `since` (oldest
// first), under the watch's lock, until take returns false; returns the folder's stamp (0 when it
// is no longer kept). complete is false when they are not all known (none are handed then): too
// many to keep, or the folder's listing was read afresh since.
uint64_t ReadWatchedFolderChanges(WatchedFolderRef& folder, uint64_t since, bool& complete,
                                  bool (*take)(void* context, const std::string& name),
                                  void* context);
// The current stamps of folders once kept, after one look at the arrivals reported: 0 for a
// folder no longer kept. Returns the newest stamp given to any folder (a drop takes one too);
// when that is still `since`, nothing changed: changed is false and stamps are left alone.
uint64_t ReadWatchedFolderStamps(WatchedFolderRef* const* folders, size_t count, uint64_t* stamps,
                                 uint64_t since, bool& changed);
