// Small file helpers: whole-file reads and atomic writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::files {

enum class Links { follow, refuse };

// The whole content of a regular file of at most `maxBytes`. The file is opened
// without blocking (a FIFO or device at the path can never hang the caller) and
// checked with fstat to be a regular file before anything is read; with
// Links::refuse a symbolic link at the path itself is refused.
std::optional<std::vector<std::uint8_t>> readAll(const std::filesystem::path& p, size_t maxBytes = SIZE_MAX,
                                                 Links links = Links::follow);

// A file descriptor of a regular file opened for reading without blocking, or
// -1. The caller closes it.
int openRegularForReading(const std::filesystem::path& p, Links links = Links::follow);

// True when `p` itself (not a link's target) is a directory.
bool isRealDirectory(const std::filesystem::path& p);

// The modification time of `p` when `p` itself (not a link's target) is a
// directory; nullopt otherwise.
struct FileTime {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(const FileTime&) const = default;
};
std::optional<FileTime> realDirectoryModificationTime(const std::filesystem::path& p);

// What is at a path and when it last changed: with Links::refuse the entry
// itself (a link is reported as a link), with Links::follow its target.
struct EntryStatus {
    enum class Kind { directory, regular, link, other } kind = Kind::other;
    FileTime modified;
    bool operator==(const EntryStatus&) const = default;
};
std::optional<EntryStatus> entryStatus(const std::filesystem::path& p, Links links);
// The size in bytes the file system reports for the entry (with Links::refuse a
// link's own size, a directory's own entry size); none when it cannot be read.
std::optional<std::uint64_t> entrySize(const std::filesystem::path& p, Links links);

// Makes the directory `p` (its parent must exist) with `mode`; `exists` when
// anything at all is at `p` already.
enum class MakeDirectory { created, exists, failed };
MakeDirectory makeDirectoryExclusively(const std::filesystem::path& p, unsigned mode = 0755);

// Creates `path` (never an existing file or link), writes `size` bytes and
// flushes them to the disk; a failed write leaves no file. 0 or an errno value.
int writeNewFileDurably(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);
// Gives the complete file `tmp` the name `dest` without ever replacing a file
// there (EEXIST then); `tmp` is gone afterwards either way. 0 or an errno value.
int publishWithoutReplacing(const std::filesystem::path& tmp, const std::filesystem::path& dest);
// Renames `from` (any kind of entry; a link as itself) to `to`, never
// replacing anything at `to`. 0 or an errno value.
int renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
// Which regular file is at `p` (the entry itself, not a link's target): its
// device, inode, size and modification time as one line of decimal numbers.
std::optional<std::string> regularFileIdentity(const std::filesystem::path& p);
// Flushes a directory's entries to the disk. 0 or an errno value.
int flushDirectory(const std::filesystem::path& dir);

// True when `p` itself (not a link's target) is a regular file.
bool isRegularFileNoFollow(const std::filesystem::path& p);

// Writes `bytes` to a unique temporary name in the destination's directory,
// flushes it and renames it over `dest`. On failure the temporary file is
// removed and `dest` is left as it was.
bool writeAtomically(const std::filesystem::path& dest, const void* bytes, size_t length,
                     unsigned mode = 0644);

// A unique, hidden temporary path in the same directory as `dest` (not created).
std::filesystem::path temporarySibling(const std::filesystem::path& dest);

// True when `name` has the form of a temporarySibling() name:
// ".<name>.vd.<pid>.<salt>.<seq>.tmp".
bool isTemporarySiblingName(std::string_view name);

// Removes every entry inside `dir` but not `dir` itself. Symbolic links are
// removed as links; their targets are never touched. Returns the number of
// top-level entries removed.
size_t emptyDirectory(const std::filesystem::path& dir);

// The entries of a directory by name (hidden ones included unless skipHidden);
// an unreadable directory gives an empty list.
std::vector<std::string> listDirectory(const std::filesystem::path& dir, bool skipHidden = false);

}  // namespace platform::files
