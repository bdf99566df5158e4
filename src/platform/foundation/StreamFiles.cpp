#include "platform/foundation/StreamFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace platform::files {
namespace fs = std::filesystem;

namespace {
// Writes of this size keep the page cache's folios small: 1 MB writes made the
// kernel look for large ones, which on a busy machine costs more than it saves.
constexpr std::size_t kCopyBuffer = 128u << 10;
constexpr std::uint64_t kPage = 4096;

void syncDirectory(const fs::path& dir) {
    int d = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return;
    ::fsync(d);
    ::close(d);
}
}  // namespace

std::optional<ReadOnlyFile> ReadOnlyFile::open(const fs::path& p, Links links) {
    int fd = openRegularForReading(p, links);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return ReadOnlyFile(fd, static_cast<std::uint64_t>(st.st_size));
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& o) noexcept : fd_(o.fd_), size_(o.size_) { o.fd_ = -1; }

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        size_ = o.size_;
        o.fd_ = -1;
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t ReadOnlyFile::readAt(std::uint64_t offset, void* buffer, std::size_t n) const {
    std::size_t got = 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (got < n) {
        ssize_t r = ::pread(fd_, out + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

std::optional<NewFile> NewFile::create(const fs::path& dest, std::string* error, unsigned mode) {
    fs::path tmp = temporarySibling(dest);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return std::nullopt;
    }
    return NewFile(fd, std::move(tmp), dest);
}

NewFile::NewFile(NewFile&& o) noexcept
    : fd_(o.fd_), tmp_(std::move(o.tmp_)), dest_(std::move(o.dest_)), written_(o.written_),
      writeBackFrom_(o.writeBackFrom_), failed_(o.failed_), error_(std::move(o.error_)) {
    o.fd_ = -1;
    o.tmp_.clear();
}

NewFile::~NewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
}

// A large file goes to the disk while it is being written, so that its flush
// at the end waits for the last few megabytes only.
void NewFile::startWriteBack(bool all) {
    constexpr std::uint64_t kStep = 8u << 20;
    if (fd_ < 0 || written_ <= writeBackFrom_ || (!all && written_ - writeBackFrom_ < kStep)) return;
    ::sync_file_range(fd_, static_cast<off_t>(writeBackFrom_), static_cast<off_t>(written_ - writeBackFrom_),
                      SYNC_FILE_RANGE_WRITE);
    writeBackFrom_ = written_;
}

void NewFile::fail(int err) {
    if (!failed_) error_ = std::strerror(err ? err : EIO);
    failed_ = true;
}

bool NewFile::write(const void* bytes, std::size_t n) {
    if (failed_ || fd_ < 0) return false;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd_, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            fail(w < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    written_ += n;
    startWriteBack(false);
    return true;
}

bool NewFile::copyFrom(const ReadOnlyFile& src, std::uint64_t offset, std::uint64_t length) {
    if (failed_ || fd_ < 0) return false;
    // In the kernel when source and destination stand at the same place in a
    // page (a plain file copy): no bytes pass through this process. Otherwise
    // the kernel's range copy writes every page of the destination in two
    // pieces, and a copy through one bounded buffer costs less.
    const bool sameInPage = offset % kPage == written_ % kPage;
    while (sameInPage && length > 0) {
        loff_t in = static_cast<loff_t>(offset);
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 30));
        ssize_t n = ::copy_file_range(src.fd_, &in, fd_, nullptr, want, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP)) break;
        if (n < 0) {
            fail(errno);
            return false;
        }
        if (n == 0) {
            fail(EIO);
            error_ = "the source ended early";
            return false;
        }
        offset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::uint64_t>(n);
        written_ += static_cast<std::uint64_t>(n);
        startWriteBack(false);
    }
    if (length == 0) return true;
    // One buffer per thread, kept: a fresh one would be faulted in for every item.
    static thread_local std::unique_ptr<std::uint8_t[]> buffer;
    if (!buffer) buffer.reset(new std::uint8_t[kCopyBuffer]);
    while (length > 0) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, kCopyBuffer));
        std::size_t got = src.readAt(offset, buffer.get(), want);
        if (got != want) {
            fail(EIO);
            error_ = "the source ended early";
            return false;
        }
        if (!write(buffer.get(), got)) return false;
        offset += got;
        length -= got;
    }
    return true;
}

bool NewFile::publish(std::string* error, Flush flush) {
    auto done = [&](bool ok) {
        if (!ok && error) *error = error_;
        if (!tmp_.empty()) ::unlink(tmp_.c_str());
        tmp_.clear();
        return ok;
    };
    if (fd_ < 0) return done(false);
    if (!failed_ && flush == Flush::now && ::fsync(fd_) != 0) fail(errno);
    // A batch flushed later: its writing to the disk starts now, beside the next file's copy.
    if (!failed_ && flush == Flush::later) startWriteBack(true);
    if (::close(fd_) != 0 && !failed_) fail(errno);
    fd_ = -1;
    if (failed_) return done(false);
    // link() gives the complete file its name and fails when the name is taken.
    if (::link(tmp_.c_str(), dest_.c_str()) != 0) {
        int err = errno;
        if (err == EEXIST) {
            fail(EEXIST);
            return done(false);
        }
        struct stat st {};
        if (::lstat(dest_.c_str(), &st) == 0) {
            fail(EEXIST);
            return done(false);
        }
        // File systems without hard links: rename, after checking the name is free.
        if (::rename(tmp_.c_str(), dest_.c_str()) != 0) {
            fail(errno);
            return done(false);
        }
        tmp_.clear();
    }
    if (flush == Flush::now) syncDirectory(dest_.parent_path());
    return done(true);
}

bool flushFileSystem(const fs::path& path) {
    int d = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (d < 0) return false;
    bool ok = ::syncfs(d) == 0;
    ::close(d);
    return ok;
}

bool flushPublished(const std::vector<fs::path>& files, const std::vector<fs::path>& directories) {
    bool ok = true;
    for (const auto& f : files) {
        int fd = ::open(f.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            ok = false;
            continue;
        }
        if (::fdatasync(fd) != 0) ok = false;
        ::close(fd);
    }
    for (const auto& d : directories) {
        int fd = ::open(d.empty() ? "." : d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) ok = false;
        if (fd >= 0) ::close(fd);
    }
    return ok;
}

fs::path freeName(const fs::path& dir, const std::string& stem, const std::string& ext) {
    for (int i = 0;; ++i) {
        std::string name = i == 0 ? stem + ext : stem + "-" + std::to_string(i) + ext;
        fs::path p = dir / name;
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 && errno == ENOENT) return p;
        if (i > 100000) return {};
    }
}

}  // namespace platform::files
