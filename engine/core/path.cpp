// Path routines: full paths from relative ones, splitting and wildcard matching. Output paths use
// '\' between components; both '\' and '/' separate on input. A path is a prefix (a drive "X:",
// a network start, or nothing for a root of this platform's file system) followed by components.
// Every output is bounded by kPathBufferSize; a result that does not fit fails with -1.
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/core.h"
#include "platform/kernel/kernel.h"

namespace {

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

inline size_t CharLength(const char* text) {
    return (IsShiftJisLead(static_cast<unsigned char>(text[0])) && text[1] != '\0') ? 2 : 1;
}

enum class PathRule { Plain, Unc, Archive };

// The path being built: the prefix, then '\' and a component for each component, in one
// string; the components' starts are kept, so that ".." never splits a Shift-JIS pair.
struct PathBuilder {
    std::string text;
    size_t prefixLength = 0;
    std::vector<size_t> starts;

    // Empties the builder, keeping what it has allocated.
    void Reset() {
        text.clear();
        prefixLength = 0;
        starts.clear();
    }

    void SetPrefix(const char* prefix, size_t length) {
        text.clear();
        for (size_t i = 0; i < length; ++i) text.push_back(prefix[i]);  // at most two bytes
        prefixLength = length;
        starts.clear();
    }

    void ClearComponents() {
        text.resize(prefixLength);
        starts.clear();
    }

    // Takes the component that text holds at [from, from + length) into the path, which ends
    // at end (end < from: the component is never overwritten before it is read); returns the
    // path's new end. "." adds nothing, ".." takes the last component away, any other is
    // written after a '\'.
    __attribute__((always_inline)) size_t Take(size_t end, size_t from, size_t length, bool upper) {
        char* data = text.data();
        if (length == 1 && data[from] == '.') return end;
        if (length == 2 && data[from] == '.' && data[from + 1] == '.') {
            if (starts.empty()) return end;  // never climbs above the prefix
            end = starts.back();
            starts.pop_back();
            return end;
        }
        starts.push_back(end);
        data[end] = '\\';
        const size_t first = end + 1;
        if (first != from) std::memmove(data + first, data + from, length);
        end = first + length;
        if (!upper) return end;
        for (size_t i = first; i < end; ++i) {
            const auto byte = static_cast<unsigned char>(data[i]);
            if (IsShiftJisLead(byte) && i + 1 < end)
                ++i;  // both bytes of a pair stay as they are
            else if (byte >= 'a' && byte <= 'z')
                data[i] = static_cast<char>(byte - 'a' + 'A');
        }
        return end;
    }

    int Write(char* output) {
        if (starts.empty()) text += '\\';
        if (text.size() + 1 > static_cast<size_t>(kPathBufferSize)) return -1;
        std::memcpy(output, text.c_str(), text.size() + 1);
        return 0;
    }
};

// The bytes of an eight-byte word that equal c: the top bit of each such byte set, no other bit.
inline uint64_t BytesEqual(uint64_t word, unsigned char c) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    const uint64_t t = word ^ (0x0101010101010101ULL * c);
    return ~(((t & kLow7) + kLow7) | t) & ~kLow7;
}

// The end of the component that starts at p, text ending at stop: the first separator, or stop.
// A Shift-JIS lead byte takes the byte after it along, so a trail byte is never a separator.
// Eight bytes at a time while none is a separator or above 0x7F.
const char* FindComponentEnd(const char* p, const char* stop) {
    for (;;) {
        if constexpr (std::endian::native == std::endian::little) {
            while (stop - p >= 8) {
                uint64_t word;
                std::memcpy(&word, p, sizeof word);
                const uint64_t marks = BytesEqual(word, '\\') | BytesEqual(word, '/') |
                                       (word & 0x8080808080808080ULL);
                if (marks != 0) {
                    p += std::countr_zero(marks) / 8;
                    break;
                }
                p += 8;
            }
        }
        // One character at a time up to the next separator or byte above 0x7F, then fast again.
        for (;;) {
            if (p == stop || IsSeparator(*p)) return p;
            const bool high = static_cast<unsigned char>(*p) >= 0x80;
            p += CharLength(p);
            if (high) break;
        }
    }
}

#if defined(__SSE2__)
// Bit i set for each of the 16 bytes from text on that is a separator or above 0x7F.
inline uint32_t MarkSeparators(const char* text) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i separators = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')),
                                            _mm_cmpeq_epi8(bytes, _mm_set1_epi8('/')));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(separators, bytes)));
}
#endif

// Splits text into components at separators; Shift-JIS pairs are kept whole. Returns false when
// an empty component appears in the middle and the rule refuses it. The text is copied behind
// the path with one byte to spare and its components are taken forward in place: a component
// that follows the path's end at once only has its separator become '\'.
bool AddComponents(const char* text, PathRule rule, PathBuilder& builder, bool upper = false) {
    constexpr size_t kPadding = 15;  // zeros behind the text: 16-byte reads from any byte of it
    const size_t textLength = std::strlen(text);
    size_t end = builder.text.size();
    builder.text.push_back('\\');
    builder.text.append(text, textLength);
    builder.text.append(kPadding, '\0');
    const char* const data = builder.text.data();
    const char* const stop = data + builder.text.size() - kPadding;
    const char* start = data + end + 1;
    // Takes the component from start to next, a separator or the end; false when refused.
    // Inlined, as Take is: a call per component cost as much as finding them.
    auto take = [&](const char* next) __attribute__((always_inline)) {
        if (next == start) return next == stop || rule != PathRule::Plain;
        end = builder.Take(end, static_cast<size_t>(start - data),
                           static_cast<size_t>(next - start), upper);
        return true;
    };
    bool walk = false;
#if defined(__SSE2__)
    // Every separator found before the first byte above 0x7F ends a component: only such a
    // byte can pair with the one after it.
    for (const char* chunk = start; chunk < stop && !walk; chunk += 16) {
        uint32_t marks = MarkSeparators(chunk);
        if (stop - chunk < 16) marks &= (1u << (stop - chunk)) - 1;
        for (; marks != 0; marks &= marks - 1) {
            const char* next = chunk + std::countr_zero(marks);
            if (static_cast<unsigned char>(*next) >= 0x80) {
                walk = true;
                break;
            }
            if (!take(next)) return false;
            start = next + 1;
        }
    }
#else
    walk = true;
#endif
    if (walk) {
        for (;;) {
            const char* next = FindComponentEnd(start, stop);
            if (!take(next)) return false;
            if (next == stop) break;
            start = next + 1;
        }
    } else {
        take(stop);
    }
    builder.text.resize(end);
    return true;
}

bool HasDrive(const char* text) {
    return ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) && text[1] == ':';
}

// Reads a base directory into prefix and components. Empty components of a base are skipped.
void ParseBase(const char* base, PathBuilder& builder) {
    if (HasDrive(base)) {
        builder.SetPrefix(base, 2);
        base += 2;
    } else if (IsSeparator(base[0]) && IsSeparator(base[1])) {
        builder.SetPrefix("\\", 1);
        base += 2;
    }
    AddComponents(base, PathRule::Unc, builder);
}

int BuildFullPath(const char* path, char* output, const char* base, PathRule rule,
                  bool upper = false) {
    if (output == nullptr) return -1;
    thread_local PathBuilder builder;  // its storage serves every later call of the thread
    builder.Reset();
    // The process's current folder, the archive rule's base, never has a drive or a network
    // start on this platform: a path from the root needs nothing of it.
    const bool fromRoot = path != nullptr && rule == PathRule::Archive && base == nullptr &&
                          IsSeparator(path[0]) && !IsSeparator(path[1]);
    char current[kPathBufferSize];
    if (base == nullptr && !fromRoot) {
        if (rule == PathRule::Archive) {
            V_DWORD length = V_GetCurrentDirectoryA(sizeof current, current);
            if (length == 0 || length >= sizeof current) return -1;
            if (upper) UpperCaseString(current);
        } else {
            // The file-access table's get-directory operation gives the default base.
            current[0] = '\0';
            GetFileAccessFunctions()->getCurrentDir(current);
            if (current[0] == '\0') return -1;
        }
        base = current;
    }
    if (base != nullptr) ParseBase(base, builder);
    if (path == nullptr) return builder.Write(output);

    if (HasDrive(path)) {
        char drive[2] = {path[0], ':'};
        if (upper) drive[0] = static_cast<char>(std::toupper(drive[0]));
        builder.SetPrefix(drive, 2);
        path += 2;
        if (IsSeparator(*path)) ++path;
    } else if (IsSeparator(path[0]) && IsSeparator(path[1]) && rule != PathRule::Plain) {
        builder.SetPrefix("\\", 1);  // network path: "\\server\share..."
        path += 2;
    } else if (IsSeparator(path[0])) {
        // From the root of the base's drive; on this platform a base without a drive makes this
        // an absolute path of the file system.
        builder.ClearComponents();
        ++path;
    }
    if (!AddComponents(path, rule, builder, upper)) return -1;
    return builder.Write(output);
}

}  // namespace

int ConvertFullPath(const char* path, char* output, const char* baseDirectory) {
    return BuildFullPath(path, output, baseDirectory, PathRule::Plain);
}

int ConvertFullPathUnc(const char* path, char* output, const char* baseDirectory) {
    return BuildFullPath(path, output, baseDirectory, PathRule::Unc);
}

int ConvertArchiveFullPath(const char* path, char* output) {
    return BuildFullPath(path, output, nullptr, PathRule::Archive, true);
}

int ConvertArchivePathAsWritten(const char* path, char* output) {
    return BuildFullPath(path, output, nullptr, PathRule::Archive);
}

int SplitPathName(const char* path, char* directory, char* name) {
    const char* lastSeparator = nullptr;
    for (const char* p = path; *p != '\0'; p += CharLength(p))
        if (IsSeparator(*p) || *p == ':') lastSeparator = p;
    const char* namePart = lastSeparator != nullptr ? lastSeparator + 1 : path;
    size_t directoryLength = lastSeparator != nullptr ? static_cast<size_t>(lastSeparator - path) : 0;
    size_t nameLength = std::strlen(namePart);
    if (directoryLength + 1 > static_cast<size_t>(kPathBufferSize) ||
        nameLength + 1 > static_cast<size_t>(kPathBufferSize))
        return -1;
    if (directory != nullptr) {
        std::memcpy(directory, path, directoryLength);
        directory[directoryLength] = '\0';
    }
    if (name != nullptr) std::memcpy(name, namePart, nameLength + 1);
    return 0;
}

int MatchWildcard(const char* name, const char* pattern) {
    const char* n = name;
    const char* p = pattern;
    while (*p != '\0') {
        if (*p == '?') {
            if (*n == '\0') return -1;
            ++n;
            ++p;
        } else if (*p == '*') {
            while (*p == '*') ++p;
            if (*p == '\0') return 0;
            // No backtracking: jump to the first occurrence of the next pattern byte.
            const char* found = nullptr;
            if (IsShiftJisLead(static_cast<unsigned char>(*p))) {
                found = std::strchr(n, *p);
            } else {
                found = FindCharInString(n, static_cast<unsigned char>(*p));
            }
            if (found == nullptr) return -1;
            n = found;
        } else if (CharLength(p) == 2) {
            if (n[0] != p[0] || n[1] != p[1]) return -1;
            n += 2;
            p += 2;
        } else {
            if (*n != *p) return -1;
            ++n;
            ++p;
        }
    }
    return *n == '\0' ? 0 : -1;
}
