/*
 * Buffered, file-backed byte writer for building MP4 boxes, with a capture mode that keeps writes
 * in memory instead of touching the file. m_Pos is the file offset of the buffer's first byte,
 * m_lpData is the write cursor, and m_lpDataFilled marks the end of valid buffered bytes. Seeks
 * inside that range only move the cursor; any other seek flushes first. BeginBox writes a
 * placeholder size that UpdateSize or PatchBE32 fills in later. Between BeginCapture and
 * EndCapture, writes become offset-keyed patches and Close keeps the descriptor, and EndCapture
 * hands both to the caller.
 */
#include "Record/MP4/ByteIOFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "Function/CardIO.h"
#include "Function/common.h"

// Offsets are 64-bit throughout; a narrower off_t would cut them in lseek and truncate calls.
static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");

// The buffer is allocated zero-filled with kDataBufferAlign spare bytes, and the usable part
// starts at the first aligned address inside it.
CByteIOFile::CByteIOFile()
    : m_Fd(-1),
      m_DataBufferSize(kDataBufferSize),
      m_lpOriginDataBuffer(new uint8_t[kDataBufferSize + kDataBufferAlign]()),
      m_lpDataBuffer(nullptr),
      m_lpData(nullptr),
      m_lpDataBufferEnd(nullptr),
      m_Pos(0),
      m_lpDataFilled(nullptr),
      m_bIOError(FALSE),
      m_bCapture(FALSE),
      m_CaptureSize(-1),
      m_CaptureFd(-1)
{
    uintptr_t base = reinterpret_cast<uintptr_t>(m_lpOriginDataBuffer.get());
    // Example with alignment 16: a base with base % 16 == 5 gives a pad of 11, and an aligned base
    // gives (16 - 0) % 16 = 0.
    size_t pad = (kDataBufferAlign - (base % kDataBufferAlign)) % kDataBufferAlign;
    m_lpDataBuffer = m_lpOriginDataBuffer.get() + pad;
    m_lpDataBufferEnd = m_lpDataBuffer + m_DataBufferSize;
    ResetBuffer();
}

CByteIOFile::~CByteIOFile()
{
    if (m_Fd >= 0) {
        XCardIO().Close(m_Fd);
        m_Fd = -1;
    }
    if (m_CaptureFd >= 0) {
        XCardIO().Close(m_CaptureFd);
        m_CaptureFd = -1;
    }
}

void CByteIOFile::BeginCapture()
{
    m_bCapture = TRUE;
    m_Captured.clear();
    m_CaptureSize = -1;
}

// The kept descriptor becomes the caller's to close. size is -1 unless TruncateHere ran during the
// capture.
int CByteIOFile::EndCapture(std::vector<tagPatch>& patches, int64_t& size)
{
    patches.swap(m_Captured);
    m_Captured.clear();
    size = m_CaptureSize;
    m_bCapture = FALSE;
    const int fd = m_CaptureFd;
    m_CaptureFd = -1;
    return fd;
}

void CByteIOFile::CaptureWrite(const void* buf, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    // A write starting exactly where the last patch ends extends that patch, so a sequential run
    // stays one patch.
    if (!m_Captured.empty()) {
        tagPatch& last = m_Captured.back();
        if (last.offset + static_cast<int64_t>(last.bytes.size()) == m_Pos) {
            last.bytes.insert(last.bytes.end(), p, p + size);
            return;
        }
    }
    m_Captured.push_back(tagPatch{m_Pos, std::vector<uint8_t>(p, p + size)});
}

void CByteIOFile::ResetBuffer()
{
    m_lpData = m_lpDataBuffer;
    m_lpDataFilled = m_lpDataBuffer;
}

int CByteIOFile::Open(const char* filename, BOOL readonly)
{
    return OpenWith(filename, readonly ? O_RDONLY : (O_RDWR | O_CREAT | O_TRUNC));
}

int CByteIOFile::OpenExisting(const char* filename)
{
    return OpenWith(filename, O_RDWR);
}

// Closes any file already open first; on success the position, error flag and buffer start over.
int CByteIOFile::OpenWith(const char* filename, int flags)
{
    if (m_Fd >= 0) {
        Close();
    }
    if (filename == nullptr) {
        return -1;
    }
    int fd;
    do {
        // Retries an open that a signal interrupted.
        fd = XCardIO().Open(filename, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return -1;
    }
    m_Fd = fd;
    m_Pos = 0;
    m_bIOError = FALSE;
    ResetBuffer();
    return 0;
}

ssize_t CByteIOFile::Read(void* buf, size_t size)
{
    return SafeRead(m_Fd, buf, size);
}

ssize_t CByteIOFile::Write(const void* buf, size_t size)
{
    // In capture the bytes go to memory and m_Pos advances as if they had been written.
    if (m_bCapture && m_Fd >= 0) {
        CaptureWrite(buf, size);
        m_Pos += static_cast<int64_t>(size);
        return static_cast<ssize_t>(size);
    }
    if (m_Fd < 0) {
        errno = EBADF;
        return -1;
    }
    // Only a positive count advances m_Pos.
    ssize_t w = XCardWriteAll(m_Fd, buf, size);
    if (w > 0) {
        m_Pos += w;
    }
    return w;
}

int64_t CByteIOFile::Seek(int64_t offset, int whence)
{
    if (m_bCapture && whence == SEEK_SET) {
        // Nothing moves in the file: the next write is kept at m_Pos.
        return offset;
    }
    return lseek(m_Fd, static_cast<off_t>(offset), whence);
}

int CByteIOFile::Close()
{
    int r = 0;
    // In capture the descriptor is kept for EndCapture rather than closed, replacing any
    // descriptor kept before.
    if (m_bCapture && m_Fd >= 0) {
        if (m_CaptureFd >= 0) {
            XCardIO().Close(m_CaptureFd);
        }
        m_CaptureFd = m_Fd;
    } else if (m_Fd >= 0) {
        r = XCardIO().Close(m_Fd);
    }
    m_Fd = -1;
    m_Pos = 0;
    ResetBuffer();
    return r == 0 ? 0 : -1;
}

BOOL CByteIOFile::FlushBuffer()
{
    // Writes every filled byte at m_Pos, not only those before the cursor, then leaves the file
    // position at the logical cursor.
    size_t filled = static_cast<size_t>(m_lpDataFilled - m_lpDataBuffer);
    int64_t logical = Logical();
    if (filled > 0) {
        int64_t start = m_Pos;
        ssize_t w = Write(m_lpDataBuffer, filled);
        if (w != static_cast<ssize_t>(filled)) {
            // Keep the bytes and the position so that a retry rewrites them all.
            if (w > 0) {
                m_Pos = start;
                Seek(start, SEEK_SET);
            }
            m_bIOError = TRUE;
            return 0;
        }
        // The write pointer may stand before the end of the flushed bytes.
        if (logical != m_Pos) {
            if (Seek(logical, SEEK_SET) != logical) {
                m_bIOError = TRUE;
                return 0;
            }
            m_Pos = logical;
        }
    }
    ResetBuffer();
    return 1;
}

BOOL CByteIOFile::PutByte(uint8_t b)
{
    // The buffer is flushed only when the cursor reaches its end.
    if (m_lpData >= m_lpDataBufferEnd && !FlushBuffer()) {
        m_bIOError = TRUE;
        return 0;
    }
    *m_lpData++ = b;
    // m_lpDataFilled only grows, so rewriting earlier bytes after a back seek never drops later
    // buffered ones.
    if (m_lpData > m_lpDataFilled) {
        m_lpDataFilled = m_lpData;
    }
    return 1;
}

BOOL CByteIOFile::PutBuffer(const void* buf, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    while (size > 0) {
        if (m_lpData >= m_lpDataBufferEnd && !FlushBuffer()) {
            m_bIOError = TRUE;
            return 0;
        }
        size_t room = static_cast<size_t>(m_lpDataBufferEnd - m_lpData);
        size_t n = size < room ? size : room;
        memcpy(m_lpData, p, n);
        m_lpData += n;
        if (m_lpData > m_lpDataFilled) {
            m_lpDataFilled = m_lpData;
        }
        p += n;
        size -= n;
    }
    return 1;
}

BOOL CByteIOFile::PutBE16(uint16_t v)
{
    uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    return PutBuffer(b, sizeof(b));
}

BOOL CByteIOFile::PutBE24(uint32_t v)
{
    uint8_t b[3] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    return PutBuffer(b, sizeof(b));
}

BOOL CByteIOFile::PutBE32(uint32_t v)
{
    uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                    static_cast<uint8_t>(v)};
    return PutBuffer(b, sizeof(b));
}

BOOL CByteIOFile::PutBE64(uint64_t v)
{
    return PutBE32(static_cast<uint32_t>(v >> 32)) && PutBE32(static_cast<uint32_t>(v));
}

BOOL CByteIOFile::PutTag(const char* fourcc)
{
    return PutBuffer(fourcc, 4);
}

BOOL CByteIOFile::PutZeros(size_t count)
{
    static const uint8_t kZeros[64] = {0};
    while (count > 0) {
        size_t n = count < sizeof(kZeros) ? count : sizeof(kZeros);
        if (!PutBuffer(kZeros, n)) {
            return 0;
        }
        count -= n;
    }
    return 1;
}

BOOL CByteIOFile::PutData(const void* buf, size_t size, BOOL bCache)
{
    if (bCache) {
        return PutBuffer(buf, size);
    }
    // A direct write goes to the logical position: nothing may stay buffered.
    if (m_lpDataFilled != m_lpDataBuffer && !FlushBuffer()) {
        return 0;
    }
    if (size == 0) {
        return 1;
    }
    ssize_t w = Write(buf, size);
    if (w != static_cast<ssize_t>(size)) {
        m_bIOError = TRUE;
        return 0;
    }
    return 1;
}

int64_t CByteIOFile::URLFSeek(int64_t offset, int whence)
{
    int64_t target;
    // Only 0 (from the start) and 1 (from the cursor) are handled; 1 counts from the logical
    // cursor, not from the file offset.
    if (whence == 0) {
        target = offset;
    } else if (whence == 1) {
        target = Logical() + offset;
    } else {
        return -1;
    }
    if (target < 0) {
        return -1;
    }
    int64_t filledEnd = m_Pos + (m_lpDataFilled - m_lpDataBuffer);
    // A target inside the buffered range, both ends included, only moves the cursor: with m_Pos
    // 1000 and 200 bytes filled, 1000 to 1200 qualify.
    if (target >= m_Pos && target <= filledEnd) {
        m_lpData = m_lpDataBuffer + (target - m_Pos);
        return target;
    }
    // Everything buffered goes out first, then the buffer restarts at the target.
    uint8_t* saved = m_lpData;
    // The cursor is moved to the filled end before flushing so the file is left after all the
    // flushed bytes; the cursor is restored if the flush fails.
    m_lpData = m_lpDataFilled;
    if (!FlushBuffer()) {
        m_lpData = saved;
        return -1;
    }
    if (Seek(target, SEEK_SET) != target) {
        m_bIOError = TRUE;
        return -1;
    }
    m_Pos = target;
    ResetBuffer();
    return target;
}

int64_t CByteIOFile::URLFSize()
{
    if (m_Fd < 0) {
        return -1;
    }
    // In capture the size is the one TruncateHere set, or else the larger of the file's size and
    // the furthest patch end.
    if (m_bCapture) {
        if (m_CaptureSize >= 0) {
            return m_CaptureSize;
        }
        struct stat cur;
        int64_t end = fstat(m_Fd, &cur) == 0 ? cur.st_size : 0;
        for (const tagPatch& p : m_Captured) {
            const int64_t e = p.offset + static_cast<int64_t>(p.bytes.size());
            end = e > end ? e : end;
        }
        return end;
    }
    struct stat st;
    if (fstat(m_Fd, &st) == 0) {
        return st.st_size;
    }
    // When fstat fails, the size comes from the offset of the last byte, and the file position is
    // then put back at m_Pos.
    int64_t end = Seek(-1, SEEK_END);
    if (end < 0) {
        return end;
    }
    Seek(m_Pos, SEEK_SET);
    return end + 1;
}

int64_t CByteIOFile::BeginBox(const char* fourcc)
{
    // Returns the box start for a later UpdateSize; the size field written here is a zero
    // placeholder.
    const int64_t pos = URLFTell();
    PutBE32(0);
    PutTag(fourcc);
    return pos;
}

void CByteIOFile::PatchBE32(int64_t pos, uint32_t v)
{
    const int64_t end = URLFTell();
    URLFSeek(pos, 0);
    PutBE32(v);
    URLFSeek(end, 0);
}

int64_t CByteIOFile::UpdateSize(int64_t pos)
{
    int64_t cur = URLFTell();
    if (cur < 0 || pos < 0 || pos > cur) {
        m_bIOError = TRUE;
        return -1;
    }
    // A box begun at 100 with the cursor at 180 gets size 80, and the cursor returns to 180
    // afterwards.
    int64_t size = cur - pos;
    if (URLFSeek(pos, 0) != pos || !PutBE32(static_cast<uint32_t>(size)) || URLFSeek(cur, 0) != cur) {
        m_bIOError = TRUE;
        return -1;
    }
    return size;
}

int CByteIOFile::PutDescr(int tag, uint32_t size)
{
    // Writes the tag, then the length as four 7-bit groups, highest first, with the top bit set on
    // all but the last: 300 becomes 80 80 82 2C. The length must fit in 28 bits, and the return
    // value is always the 5 bytes written.
    PutByte(static_cast<uint8_t>(tag));
    PutByte(static_cast<uint8_t>(0x80 | ((size >> 21) & 0x7F)));
    PutByte(static_cast<uint8_t>(0x80 | ((size >> 14) & 0x7F)));
    PutByte(static_cast<uint8_t>(0x80 | ((size >> 7) & 0x7F)));
    PutByte(static_cast<uint8_t>(size & 0x7F));
    return 5;
}

BOOL CByteIOFile::TruncateHere()
{
    if (!FlushBuffer()) {
        return 0;
    }
    // In capture the file is not cut; the size is kept for URLFSize and EndCapture instead.
    if (m_bCapture) {
        m_CaptureSize = m_Pos;
        return 1;
    }
    if (XCardIO().Truncate(m_Fd, static_cast<off_t>(m_Pos)) != 0) {
        m_bIOError = TRUE;
        return 0;
    }
    return 1;
}

BOOL CByteIOFile::SyncFile()
{
    // Nothing reaches the file in capture, so there is nothing to sync.
    if (m_bCapture && m_Fd >= 0) {
        return 1;
    }
    if (m_Fd < 0 || XCardIO().Sync(m_Fd) != 0) {
        m_bIOError = TRUE;
        return 0;
    }
    return 1;
}
