/*
 * Forwards each CCardIO method directly to the matching system call. The layer in use sits in an
 * atomic pointer that starts at a static system instance. XCardWriteAll and XCardPwriteAll fetch
 * the layer once per call and loop through XPutAll until every byte is out, so a layer swapped
 * mid-call does not change a write already in progress.
 */
#include "Function/CardIO.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

CCardIO g_SystemCardIO;
// Never null: XSetCardIO stores the system instance in place of null, so XCardIO dereferences it
// without a check.
std::atomic<CCardIO*> g_lpCardIO{&g_SystemCardIO};

}  // namespace

int CCardIO::Open(const char* path, int flags, mode_t mode)
{
    return open(path, flags, mode);
}

ssize_t CCardIO::Write(int fd, const void* buf, size_t len)
{
    return write(fd, buf, len);
}

ssize_t CCardIO::Pwrite(int fd, const void* buf, size_t len, off_t offset)
{
    return pwrite(fd, buf, len, offset);
}

int CCardIO::Truncate(int fd, off_t len)
{
    return ftruncate(fd, len);
}

int CCardIO::Sync(int fd)
{
    return fsync(fd);
}

int CCardIO::SyncData(int fd)
{
    return fdatasync(fd);
}

int CCardIO::Close(int fd)
{
    return close(fd);
}

int CCardIO::Rename(const char* from, const char* to)
{
    return rename(from, to);
}

int CCardIO::Unlink(const char* path)
{
    return unlink(path);
}

int CCardIO::MakeDir(const char* path, mode_t mode)
{
    return mkdir(path, mode);
}

int CCardIO::RemoveDir(const char* path)
{
    return rmdir(path);
}

CCardIO& XCardIO()
{
    return *g_lpCardIO.load();
}

void XSetCardIO(CCardIO* io)
{
    g_lpCardIO.store(io != nullptr ? io : &g_SystemCardIO);
}

namespace {

// Writes all `len` bytes with `put` (bytes, count, bytes done so far),
// repeated while interrupted.
template <typename TPut>
ssize_t XPutAll(const void* buf, size_t len, TPut put)
{
    const char* p = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < len) {
        // put is given the count already done, so a positioned write can advance its offset.
        // Example: for 100 bytes, the first call writes 60 and the second gets the last 40 bytes
        // at offset+60.
        const ssize_t w = put(p + done, len - done, done);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte write counts as an error so the loop cannot spin. A failure after some
        // progress returns that progress (60 in the example), not -1.
        if (w <= 0) {
            return done > 0 ? static_cast<ssize_t>(done) : w;
        }
        done += static_cast<size_t>(w);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

ssize_t XCardWriteAll(int fd, const void* buf, size_t len)
{
    CCardIO& io = XCardIO();
    // Each call writes at the descriptor's current position, which the kernel advances by what was
    // written.
    return XPutAll(buf, len, [&](const char* p, size_t n, size_t) { return io.Write(fd, p, n); });
}

ssize_t XCardPwriteAll(int fd, const void* buf, size_t len, off_t offset)
{
    CCardIO& io = XCardIO();
    return XPutAll(buf, len, [&](const char* p, size_t n, size_t done) {
        // offset plus done addresses the unwritten tail; the descriptor's own position never
        // moves.
        return io.Pwrite(fd, p, n, offset + static_cast<off_t>(done));
    });
}
