// Streaming file access for containers and other large files: a read-only
// file read at offsets, and a new file that is written under a hidden
// temporary name and published under its real name only when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Files.h"

namespace platform::files {

// A regular file opened for reading (never blocks on a FIFO, see
// openRegularForReading). Move-only.
class ReadOnlyFile {
public:
    static std::optional<ReadOnlyFile> open(const std::filesystem::path& p, Links links = Links::follow);
    ReadOnlyFile(ReadOnlyFile&& o) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& o) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile();

    std::uint64_t size() const { return size_; }
    // Reads up to n bytes at `offset`; returns how many were read (fewer only
    // at the end of the file or on an error).
    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t n) const;

private:
    friend class NewFile;
    explicit ReadOnlyFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// A file being written. It lives under a hidden temporary name in the
// destination's directory until publish(); a NewFile that is destroyed
// unpublished removes its temporary file, so no partial file ever carries
// a real name.
class NewFile {
public:
    // Creates the temporary file next to `dest` (exclusively). Empty on failure,
    // with the reason in `error` when given.
    static std::optional<NewFile> create(const std::filesystem::path& dest, std::string* error = nullptr,
                                         unsigned mode = 0644);
    NewFile(NewFile&& o) noexcept;
    NewFile& operator=(NewFile&& o) = delete;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    bool write(const void* bytes, std::size_t n);
    // Copies `length` bytes of `src` from `offset` through a bounded buffer.
    bool copyFrom(const ReadOnlyFile& src, std::uint64_t offset, std::uint64_t length);
    std::uint64_t bytesWritten() const { return written_; }

    // Flushes the file, gives it its real name and flushes the directory. The
    // name must be free: an existing file is never replaced. On failure the
    // temporary file is removed and `error` says why.
    // With Flush::later the file's writing to the disk only starts; the caller
    // flushes the batch with flushPublished() (or flushFileSystem()) before
    // it relies on them.
    enum class Flush { now, later };
    bool publish(std::string* error = nullptr, Flush flush = Flush::now);

    const std::filesystem::path& destination() const { return dest_; }
    // The last write error, as the system words it.
    const std::string& error() const { return error_; }

private:
    NewFile(int fd, std::filesystem::path tmp, std::filesystem::path dest)
        : fd_(fd), tmp_(std::move(tmp)), dest_(std::move(dest)) {}
    void fail(int err);
    void startWriteBack(bool all);
    int fd_ = -1;
    std::filesystem::path tmp_;
    std::filesystem::path dest_;
    std::uint64_t written_ = 0;
    std::uint64_t writeBackFrom_ = 0;  // the bytes before it are on their way to the disk
    bool failed_ = false;
    std::string error_;
};

// Flushes everything written to the file system that holds `path` (one
// commit for a batch of files published with Flush::later).
bool flushFileSystem(const std::filesystem::path& path);

// Makes files published with Flush::later durable, and the names in the
// given directories: each file's data and size, then each directory (the
// set directory and the one holding it). Costs the writing of these files
// only, where flushFileSystem() also waits for everything else written to
// the volume. False when one of them could not be flushed.
bool flushPublished(const std::vector<std::filesystem::path>& files,
                    const std::vector<std::filesystem::path>& directories);

// "name.ext", else "name-1.ext", "name-2.ext", ...: the first name not taken in
// `dir` (a link or directory of that name counts as taken).
std::filesystem::path freeName(const std::filesystem::path& dir, const std::string& stem, const std::string& ext);

}  // namespace platform::files
