/*
 * Path, file and folder helpers over the system calls. Every change to the card (create, write,
 * sync, truncate, rename, remove) is routed through the layer returned by XCardIO, so a test layer
 * sees it, while stat, pread and read calls go to the system directly. Creating a folder syncs
 * each new level and its parent. Renaming falls back to copy, sync and delete. The read and write
 * wrappers repeat calls interrupted by a signal.
 */
#include "Function/common.h"

#include "Function/CardIO.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

bool IsDirectory(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies `src` into `buf` (XPATH_BUF_SIZE bytes), adding a final "/" when
// asked and missing. False when the result would not fit.
bool CopyPath(const char* src, char* buf, bool appendSlash)
{
    // Example: "a/b" with appendSlash becomes "a/b/", which needs 5 bytes with the NUL; the >=
    // test keeps one byte for that NUL.
    size_t n = strlen(src);
    bool addSlash = appendSlash && (n == 0 || src[n - 1] != '/');
    if (n + (addSlash ? 1 : 0) >= XPATH_BUF_SIZE) {
        return false;
    }
    memcpy(buf, src, n);
    if (addSlash) {
        buf[n++] = '/';
    }
    buf[n] = '\0';
    return true;
}

// The folder holding `path` (which may end with "/"), with its "/"; "."
// for a name without one.
std::string ParentOf(const char* path)
{
    std::string p(path);
    // Trailing slashes are stripped, but a lone "/" is kept. Example: "/mnt/sd/rec/" becomes
    // "/mnt/sd/rec", the last slash is at 7, and the result is "/mnt/sd/".
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash + 1);
}

}  // namespace

BOOL XFilePathExists(const char* path)
{
    if (path == nullptr) {
        return FALSE;
    }
    struct stat st;
    // Any entry counts, folder or not. stat follows symbolic links, so a dangling link reads as
    // absent.
    return stat(path, &st) == 0 ? TRUE : FALSE;
}

BOOL XSyncDirectory(const char* dir)
{
    if (dir == nullptr) {
        return 0;
    }
    CCardIO& io = XCardIO();
    // O_DIRECTORY makes the open fail on anything but a folder, which gives 0.
    const int fd = io.Open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    // Some file systems cannot sync a folder; their renames are not cached.
    const BOOL ok = (io.Sync(fd) == 0 || errno == EINVAL || errno == ENOTSUP) ? 1 : 0;
    io.Close(fd);
    return ok;
}

BOOL XCreateFullPathDir(const char* dir, mode_t mode)
{
    if (dir == nullptr) {
        return 0;
    }
    // An existing path gives 1 even when it is a file.
    if (XFilePathExists(dir)) {
        return 1;
    }
    char buf[XPATH_BUF_SIZE];
    // The added final slash makes the loop below handle the last component as well.
    if (!CopyPath(dir, buf, true)) {
        return 0;
    }
    // Each slash ends a prefix. For "/mnt/sd/rec", the loop checks "/", "/mnt/", "/mnt/sd/" and
    // "/mnt/sd/rec/" in that order, creating the missing levels from the top down.
    for (size_t i = 0; buf[i] != '\0'; ++i) {
        if (buf[i] != '/') {
            continue;
        }
        // The byte after the slash is saved and the string cut there for the check; it is put back
        // before the next slash is looked at.
        char saved = buf[i + 1];
        buf[i + 1] = '\0';
        if (!XFilePathExists(buf)) {
            if (XCardIO().MakeDir(buf, mode) == 0) {
                // The new folder with its own entries first, then the
                // entry that names it: a power cut leaves no name of a
                // folder whose contents never reached the medium.
                XSyncDirectory(buf);
                const std::string parent = ParentOf(buf);
                if (!parent.empty()) {
                    XSyncDirectory(parent.c_str());
                }
            } else if (!(errno == EEXIST && IsDirectory(buf))) {
                // Another thread may have created it meanwhile.
                return 0;
            }
        }
        buf[i + 1] = saved;
    }
    return 1;
}

BOOL XGetDiskPartitionSpace(const char* path, uint64_t* totalspace, uint64_t* freespace)
{
    uint64_t total = 0;
    uint64_t avail = 0;
    BOOL ok = FALSE;
    struct statvfs sv;
    if (path != nullptr && statvfs(path, &sv) == 0) {
        // Free space uses f_bfree, which counts free blocks including those reserved for the
        // superuser.
        total = static_cast<uint64_t>(sv.f_blocks) * sv.f_frsize;
        avail = static_cast<uint64_t>(sv.f_bfree) * sv.f_frsize;
        ok = TRUE;
    }
    // Both outputs are written even on failure, as 0.
    if (totalspace != nullptr) {
        *totalspace = total;
    }
    if (freespace != nullptr) {
        *freespace = avail;
    }
    return ok;
}

BOOL XRemoveDirectory(const char* dir)
{
    if (dir == nullptr) {
        return FALSE;
    }
    // rmdir only succeeds on an empty folder.
    return XCardIO().RemoveDir(dir) == 0 ? TRUE : FALSE;
}

// Removes a tree depth first: files are deleted and subfolders recursed into, skipping "." and
// "..". The failure of a single entry is ignored; the result is that of removing dir itself. dummy
// only selects this overload.
BOOL XRemoveDirectory(const char* dir, int dummy)
{
    if (dir == nullptr) {
        return FALSE;
    }
    DIR_CTX ctx;
    XFileFindData info;
    if (XFindFirstFile(dir, &ctx, &info)) {
        do {
            std::string child = std::string(ctx.path) + info.filename;
            if (info.is_dir) {
                if (strcmp(info.filename, ".") != 0 && strcmp(info.filename, "..") != 0) {
                    XRemoveDirectory(child.c_str(), dummy);
                }
            } else {
                XDeleteFile(child.c_str());
            }
        } while (XFindNextFile(&ctx, &info));
    }
    // The search is closed before the final rmdir, also when nothing was found.
    XCloseFindFile(&ctx, FALSE);
    return XRemoveDirectory(dir);
}

BOOL XRemoveFullPathEmptyDir(const char* dir)
{
    if (dir == nullptr) {
        return 0;
    }
    char buf[XPATH_BUF_SIZE];
    if (!CopyPath(dir, buf, false)) {
        return 0;
    }
    // Deepest level first: cut after every "/" from the end towards the start.
    for (size_t i = strlen(buf); i-- > 0;) {
        if (buf[i] != '/') {
            continue;
        }
        // Example: "a/b/c/" tries "a/b/c/", then "a/b/", then "a/". Without the trailing slash,
        // the last name "c" is never tried.
        buf[i + 1] = '\0';
        // Missing levels are skipped. The first folder that cannot be removed, such as one still
        // holding entries, ends the walk with 0.
        if (XFilePathExists(buf) && XCardIO().RemoveDir(buf) != 0) {
            return 0;
        }
    }
    return 1;
}

BOOL XDeleteFile(const char* file)
{
    if (file == nullptr) {
        return FALSE;
    }
    printf("DELETE FILE %s\n", file);
    return XCardIO().Unlink(file) == 0 ? TRUE : FALSE;
}

BOOL XRenameFile(const char* old_full_path, const char* new_full_path)
{
    if (old_full_path == nullptr || new_full_path == nullptr) {
        return 0;
    }
    CCardIO& io = XCardIO();
    // A plain rename is tried first; any failure of it leads to the copy below.
    if (io.Rename(old_full_path, new_full_path) == 0) {
        return 1;
    }

    // Copy fallback (for example across file systems).
    int in = open(old_full_path, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return 0;
    }
    // Not truncated yet: first make sure the destination is a regular file
    // that is not the source itself under another name. O_NONBLOCK keeps a
    // FIFO without reader from blocking the open.
    int out = io.Open(new_full_path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (out < 0) {
        close(in);
        return 0;
    }
    struct stat sin;
    struct stat sout;
    if (fstat(in, &sin) != 0 || fstat(out, &sout) != 0 || !S_ISREG(sout.st_mode) ||
        (sin.st_dev == sout.st_dev && sin.st_ino == sout.st_ino)) {
        io.Close(out);
        close(in);
        return 0;
    }

    // Truncating only after these checks keeps an unsuitable destination, such as the source
    // itself under another name, from being emptied.
    bool ok = io.Truncate(out, 0) == 0;
    char buf[4096];
    while (ok) {
        // A read error or a short write ends the copy as a failure.
        ssize_t got = SafeRead(in, buf, sizeof(buf));
        if (got < 0) {
            ok = false;
        } else if (got == 0) {
            break;
        } else if (XCardWriteAll(out, buf, static_cast<size_t>(got)) != got) {
            ok = false;
        }
    }
    // The copy is synced before the source is deleted, so a power cut leaves at least one complete
    // copy.
    if (ok && io.Sync(out) != 0) {
        ok = false;
    }
    if (io.Close(out) != 0) {
        ok = false;
    }
    close(in);
    if (!ok) {
        // A failed copy removes the partial destination and leaves the source in place.
        io.Unlink(new_full_path);
        return 0;
    }
    return XDeleteFile(old_full_path);
}

BOOL XGetFileSize(const char* filepath, size_t* size)
{
    if (filepath == nullptr || size == nullptr) {
        return 0;
    }
    struct stat st;
    // lstat reports a symbolic link's own size, not that of its target.
    if (lstat(filepath, &st) != 0) {
        return 0;
    }
    *size = static_cast<uint32_t>(st.st_size);
    return 1;
}

void GetFileExtName(const char* filename, char* extname)
{
    if (extname == nullptr) {
        return;
    }
    if (filename == nullptr) {
        extname[0] = '\0';
        return;
    }
    const char* base = strrchr(filename, '/');
    base = (base != nullptr) ? base + 1 : filename;
    const char* dot = strrchr(base, '.');
    // A dot at the start of the base name, as in ".profile", is not taken as an extension.
    // "a.tar.gz" gives "gz".
    if (dot == nullptr || dot == base) {
        extname[0] = '\0';
        return;
    }
    // memmove lets extname point into filename itself.
    memmove(extname, dot + 1, strlen(dot + 1) + 1);
}

void SyncFS()
{
    sync();
}

ssize_t XReadTextLine(FILE* fp, char* line, size_t size)
{
    size_t n = 0;
    // End of file before any byte returns -1 with an empty line; an empty line in the file returns
    // 0.
    int c = getc(fp);
    if (c == EOF) {
        if (size > 0) {
            line[0] = '\0';
        }
        return -1;
    }
    for (; c != EOF && c != '\n'; c = getc(fp)) {
        // Characters beyond size-1 are read and dropped, so the next call starts at the next line.
        // Example: size 4 and "hello\n" give "hel" and a result of 3.
        if (n + 1 < size) {
            line[n++] = static_cast<char>(c);
        }
    }
    if (size > 0) {
        line[n] = '\0';
    }
    return static_cast<ssize_t>(n);
}

ssize_t SafeRead(int fd, void* buf, size_t count)
{
    ssize_t r;
    do {
        // Retried only on EINTR; a short read is returned as it is.
        r = read(fd, buf, count);
    } while (r < 0 && errno == EINTR);
    return r;
}

ssize_t SafeWrite(int fd, const void* buf, size_t count)
{
    ssize_t r;
    do {
        r = write(fd, buf, count);
    } while (r < 0 && errno == EINTR);
    return r;
}

ssize_t FullWrite(int fd, const void* buf, size_t len)
{
    const char* p = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < len) {
        // Unlike XCardWriteAll, this writes through the system call and bypasses the card layer.
        ssize_t w = SafeWrite(fd, p + done, len - done);
        if (w <= 0) {
            // A write of 0 bytes makes no progress: stop like on an error.
            return done > 0 ? static_cast<ssize_t>(done) : w;
        }
        done += static_cast<size_t>(w);
    }
    return static_cast<ssize_t>(done);
}

BOOL XReadAt(int fd, uint64_t offset, void* buf, size_t len)
{
    uint8_t* p = static_cast<uint8_t*>(buf);
    size_t done = 0;
    while (done < len) {
        const ssize_t r = pread(fd, p + done, len - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        // End of file before len bytes counts as a failure, as does any error but EINTR.
        if (r <= 0) {
            return 0;
        }
        done += static_cast<size_t>(r);
    }
    return 1;
}

int XSyncFileData(int fd)
{
    int r;
    do {
        // Goes through the card layer and retries only interrupted syncs.
        r = XCardIO().SyncData(fd);
    } while (r != 0 && errno == EINTR);
    return r;
}

CFdCloser::~CFdCloser()
{
    // Only a descriptor of 0 or above is closed, so a closer holding -1 does nothing.
    if (m_fd >= 0) {
        close(m_fd);
    }
}
