#include "platform/foundation/StreamFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform::files {
namespace fs = std::filesystem;

namespace {
constexpr std::size_t kCopyBuffer = 1u << 20;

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
      failed_(o.failed_), error_(std::move(o.error_)) {
    o.fd_ = -1;
    o.tmp_.clear();
}

NewFile::~NewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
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
    return true;
}

bool NewFile::copyFrom(const ReadOnlyFile& src, std::uint64_t offset, std::uint64_t length) {
    if (failed_ || fd_ < 0) return false;
    // In the kernel first, as a plain file copy is (no bytes pass through this process).
    while (length > 0) {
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
    }
    if (length == 0) return true;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::uint64_t>(length, kCopyBuffer)));
    while (length > 0) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, buf.size()));
        std::size_t got = src.readAt(offset, buf.data(), want);
        if (got != want) {
            fail(EIO);
            error_ = "the source ended early";
            return false;
        }
        if (!write(buf.data(), got)) return false;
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
