#ifndef FUNCTION_CARDIO_H
#define FUNCTION_CARDIO_H

// The file operations through which recordings reach the card: everything
// the recorder creates, writes, syncs, renames or removes there goes through
// one layer, so that a test can put its own under it (one that keeps every
// write since the last sync, as a power cut would lose them). By default
// the layer is the system's own calls.

#include <sys/types.h>

#include <cstddef>

class CCardIO {
public:
    virtual ~CCardIO() = default;
    // As open(2), write(2) (at the descriptor's position), pwrite(2),
    // ftruncate(2), fsync(2), fdatasync(2), close(2), rename(2), unlink(2),
    // mkdir(2) and rmdir(2); interrupted calls are not repeated here.
    virtual int Open(const char* path, int flags, mode_t mode);
    virtual ssize_t Write(int fd, const void* buf, size_t len);
    virtual ssize_t Pwrite(int fd, const void* buf, size_t len, off_t offset);
    virtual int Truncate(int fd, off_t len);
    virtual int Sync(int fd);
    virtual int SyncData(int fd);
    virtual int Close(int fd);
    virtual int Rename(const char* from, const char* to);
    virtual int Unlink(const char* path);
    virtual int MakeDir(const char* path, mode_t mode);
    virtual int RemoveDir(const char* path);
};

// The layer in use.
CCardIO& XCardIO();
// Puts `io` under the card operations (null: the system's calls again).
// Only while nothing is being written to the card.
void XSetCardIO(CCardIO* io);

// Writes all `len` bytes at the descriptor's position (repeated while
// interrupted); on an error what was written so far when above 0, else the
// error result.
ssize_t XCardWriteAll(int fd, const void* buf, size_t len);
// The same at `offset` (the descriptor's position stays).
ssize_t XCardPwriteAll(int fd, const void* buf, size_t len, off_t offset);

#endif
