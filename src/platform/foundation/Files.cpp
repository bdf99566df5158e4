/*
 * Reads, writes, publishes and inspects file system entries, mostly through POSIX calls, and
 * reports failure by return value: nullopt, false, -1 or an errno number. Whole-file reading goes
 * through openRegularForReading, which checks the open descriptor rather than the path. Atomic
 * replacement fills a file named by temporarySibling, flushes it and then renames it over the
 * destination. isTemporarySiblingName recognises that name pattern, so the two must change
 * together. Only the name counter and salt live on between calls.
 */
#include "platform/foundation/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <random>

namespace platform::files {
namespace fs = std::filesystem;

int openRegularForReading(const fs::path& p, Links links) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. O_NOFOLLOW covers the last
    // path component only; links in the parent directories are still followed.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::refuse ? O_NOFOLLOW : 0);
    int fd = ::open(p.c_str(), flags);
    if (fd < 0) return -1;
    struct stat st {};
    // Asking the descriptor, not the path, means the entry checked is the one read later, even if
    // the path is renamed in between.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Regular files never block; reads go on in the ordinary mode.
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

bool isRealDirectory(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<FileTime> realDirectoryModificationTime(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                    static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

std::optional<EntryStatus> entryStatus(const fs::path& p, Links links) {
    struct stat st {};
    // A link whose target is gone gives nullopt when followed, but is reported as a link with
    // Links::refuse.
    const int r = links == Links::refuse ? ::lstat(p.c_str(), &st) : ::stat(p.c_str(), &st);
    if (r != 0) return std::nullopt;
    EntryStatus e;
    e.kind = S_ISDIR(st.st_mode)   ? EntryStatus::Kind::directory
             : S_ISREG(st.st_mode) ? EntryStatus::Kind::regular
             : S_ISLNK(st.st_mode) ? EntryStatus::Kind::link
                                   : EntryStatus::Kind::other;
    e.modified = FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
    return e;
}

std::optional<std::uint64_t> entrySize(const fs::path& p, Links links) {
    struct stat st {};
    const int r = links == Links::refuse ? ::lstat(p.c_str(), &st) : ::stat(p.c_str(), &st);
    // A negative size would turn into a huge number in the unsigned cast.
    if (r != 0 || st.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

MakeDirectory makeDirectoryExclusively(const fs::path& p, unsigned mode) {
    if (::mkdir(p.c_str(), static_cast<mode_t>(mode)) == 0) return MakeDirectory::created;
    // EEXIST also covers a plain file or a dangling link, so `exists` does not prove that a
    // directory is there; isRealDirectory tells.
    return errno == EEXIST ? MakeDirectory::exists : MakeDirectory::failed;
}

int writeNewFileDurably(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    // With O_EXCL a taken name fails here, so the unlink below is reached only for a file this
    // call created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return errno ? errno : EIO;
    int err = 0;
    std::size_t done = 0;
    while (done < size) {
        // One write may take only part of the data: if 4096 of 10000 bytes are taken, the next
        // round starts at 4096 with 5904 left.
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of zero sets no errno, so EIO stands for it.
            err = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    // The descriptor is closed whatever happened before, but the first error is the one reported.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) ::unlink(path.c_str());
    return err;
}

int publishWithoutReplacing(const fs::path& tmp, const fs::path& dest) {
    // link() publishes the complete file under its name and fails when the name is taken.
    int err = ::link(tmp.c_str(), dest.c_str()) == 0 ? 0 : errno;
    // EEXIST is a final answer; any other failure of link() leads to the rename.
    if (err != 0 && err != EEXIST) {
        // File systems without hard links: a rename that never replaces.
        err = ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        // After the rename `tmp` no longer exists. After link() the file has two names, and the
        // unlink below drops the temporary one.
        if (err == 0) return 0;
    }
    ::unlink(tmp.c_str());
    return err;
}

int renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

std::optional<std::string> regularFileIdentity(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string out;
    // Device 5, inode 12, size 3 and time 100 s 7 ns give "5 12 3 100 7 ", with a trailing space.
    // A 64-bit number has at most 20 digits, so it fits the buffer.
    for (unsigned long long v : {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                                 static_cast<unsigned long long>(st.st_size),
                                 static_cast<unsigned long long>(st.st_mtim.tv_sec),
                                 static_cast<unsigned long long>(st.st_mtim.tv_nsec)}) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
        out += ' ';
    }
    return out;
}

// Flushing a file does not cover its name in the directory; this call makes a finished creation or
// rename durable.
int flushDirectory(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

bool isRegularFileNoFollow(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::vector<std::uint8_t>> readAll(const fs::path& p, size_t maxBytes, Links links) {
    int fd = openRegularForReading(p, links);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // The limit is tested before the buffer is allocated, so an oversized file costs no memory.
    if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::uint8_t> out(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // A file that shrank after fstat ends early: with 100 bytes expected and 60 read, the 40
    // unfilled zeros are cut off.
    out.resize(got);
    return out;
}

fs::path temporarySibling(const fs::path& dest) {
    // The sequence number separates calls, from several threads too, and the pid separates running
    // processes. The salt covers a pid that is used again later. For "a.plist", pid 42 and salt 7
    // the first name is ".a.plist.vd.42.7.0.tmp".
    static std::atomic<unsigned> seq{0};
    static const unsigned salt = std::random_device{}();
    char buf[64];
    std::snprintf(buf, sizeof buf, ".vd.%d.%u.%u.tmp", static_cast<int>(getpid()), salt, seq++);
    // Hidden, so that listings of a set never count a write in progress.
    return dest.parent_path() / ("." + dest.filename().string() + buf);
}

bool isTemporarySiblingName(std::string_view n) {
    constexpr std::string_view tail = ".tmp", mark = ".vd.";
    if (n.size() < 2 + mark.size() + tail.size() || n[0] != '.' || n.substr(n.size() - tail.size()) != tail)
        return false;
    const std::string_view body = n.substr(0, n.size() - tail.size());
    // Three decimal numbers after the last ".vd.": pid, salt and sequence.
    const size_t at = body.rfind(mark);
    // The last mark counts because the original name may itself contain ".vd."; a position below 2
    // means that no original name follows the leading dot.
    if (at == std::string_view::npos || at < 2) return false;
    std::string_view nums = body.substr(at + mark.size());
    int parts = 0;
    while (!nums.empty()) {
        size_t dot = nums.find('.');
        std::string_view d = nums.substr(0, dot);
        // Ten digits hold the largest 32-bit unsigned value, 4294967295.
        if (d.empty() || d.size() > 10) return false;
        for (char c : d)
            if (c < '0' || c > '9') return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        nums.remove_prefix(dot + 1);
        // Without this test "1.2.3." would end the loop with three parts and be accepted.
        if (nums.empty()) return false;
    }
    return parts == 3;
}

bool writeAtomically(const fs::path& dest, const void* bytes, size_t length, unsigned mode) {
    fs::path tmp = temporarySibling(dest);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    size_t done = 0;
    bool ok = true;
    while (done < length) {
        ssize_t n = ::write(fd, p + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The mode given to open() is reduced by the umask; fchmod sets the exact bits.
    if (ok && ::fchmod(fd, mode) != 0) ok = false;
    // The content must reach the disk before the rename, or a crash could leave `dest` naming an
    // incomplete file.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), dest.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

size_t emptyDirectory(const fs::path& dir) {
    std::error_code ec;
    // symlink_status does not follow a link, so a `dir` that is itself a link is left alone and
    // counts 0.
    if (!fs::is_directory(fs::symlink_status(dir, ec))) return 0;
    size_t removed = 0;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // The separate error code lets the loop go on past an entry that cannot be removed, as the
        // loop condition tests `ec`.
        std::error_code ec2;
        // remove_all does not follow symbolic links: a link is removed itself.
        if (fs::remove_all(it->path(), ec2) > 0) ++removed;
    }
    return removed;
}

// Names come in the order the directory yields them, which is unspecified; a caller that needs a
// stable order must sort.
std::vector<std::string> listDirectory(const fs::path& dir, bool skipHidden) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (skipHidden && !n.empty() && n[0] == '.') continue;
        out.push_back(std::move(n));
    }
    return out;
}

}  // namespace platform::files
