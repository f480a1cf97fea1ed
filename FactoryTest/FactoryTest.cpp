/*
 * Keeps a RAM copy of the boot loader's environment block, read from an MTD flash region whose
 * offset and size can be changed, and its factorytest variable decides whether discovery starts at
 * Init. The block is a 4-byte little-endian CRC32 of the rest, then NUL-ended name=value entries,
 * with the list closed by an empty entry. All access goes through the recursive m_EnvLock: the
 * *Locked methods expect it held, and the public ones take it and may call one another. A load
 * checks the CRC and salvages a damaged list; SetEnv changes only the copy; SaveEnvData recomputes
 * the CRC and erases and rewrites the whole region.
 */
#include "FactoryTest/FactoryTest.h"

#include <errno.h>
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FactoryTest/EnvSalvage.h"
#include "Function/ByteOrder.h"
#include "Function/Crc32.h"
#include "Function/XLog.h"
#include "Platform/DevFile.h"
#include "Platform/Mtd.h"

namespace {

// Default region of the environment block within MTD_DEVICE_PATH; SetEnvLocation replaces it.
const long kEnvOffset = 0x80000;
const long kEnvSize = 0x40000;

}  // namespace


CFactoryTest::CFactoryTest()
    : CThread(FALSE, 0, 0),
      m_lpEnvDev(MTD_DEVICE_PATH),
      m_EnvOffset(kEnvOffset),
      m_EnvSize(kEnvSize),
      m_lpEnvBuff(nullptr),
      m_lpEnvData(nullptr),
      m_bEnvSalvaged(FALSE),
      m_bFactoryTestOK(FALSE),
      m_bBurnInTesting(FALSE),
      m_bFactoryTesting(FALSE),
      m_bFactoryCheckModel(FALSE),
      m_bForceDiscorvery(FALSE),
      m_bEnableDiscorvery(FALSE),
      m_MACAddr(),
      m_DevTitle(),
      m_bSDRegistered(FALSE),
      m_sockServerTcp(-1),
      m_sockServerUdp(-1),
      m_ReqTcp(nullptr),
      m_ReqUdp(nullptr),
      m_UdpPort(FACTORY_TEST_UDP_PORT),
      m_TcpPort(FACTORY_TEST_TCP_PORT),
      m_UdpPortBound(0),
      m_TcpPortBound(0)
{
    snprintf(m_DevTitle, sizeof(m_DevTitle), "%s", "kx-recorder");
}

CFactoryTest::~CFactoryTest()
{
    // The thread is stopped before the request state and the environment buffer are released.
    DestroyThread(TRUE);
    CleanUpRequest();
    free(m_lpEnvBuff);
}

void CFactoryTest::SetServerPorts(unsigned short udp, unsigned short tcp)
{
    std::lock_guard<std::mutex> lock(m_StartLock);
    m_UdpPort = udp;
    m_TcpPort = tcp;
}

std::string CFactoryTest::GetDevTitle()
{
    std::lock_guard<std::mutex> lock(m_TitleLock);
    return std::string(m_DevTitle);
}

void CFactoryTest::SetEnvLocation(const char* devpath, long offset, long size)
{
    std::lock_guard<std::recursive_mutex> lock(m_EnvLock);
    // The buffer is freed because LoadLocked allocates only when none exists. Keeping a buffer of
    // the old size under a larger m_EnvSize would read past its end.
    ReleaseLocked();
    m_lpEnvDev = devpath;
    m_EnvOffset = offset;
    m_EnvSize = size;
}

BOOL CFactoryTest::Init()
{
    {
        std::lock_guard<std::mutex> lock(m_StartLock);
        // Registers the card callback once; a failed registration is tried again on the next Init.
        if (!m_bSDRegistered && m_Roles.card != nullptr) {
            m_bSDRegistered = m_Roles.card->RegisterSDStateCallback(SDCardStateChange, this);
        }
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_EnvLock);
        // LoadLocked gives -1 when the block cannot be read, 1 when its CRC failed and the list
        // was salvaged, and 0 when it is valid.
        const int r = LoadLocked();
        if (r < 0) {
            return FALSE;
        }
        if (r == 1) {
            printf("Device Not Init...\n");
        } else {
            PrintEnv("firmware_ver");
        }
        m_bFactoryTestOK = CheckTestDone();
    }
    if (!m_bFactoryTestOK) {
        return EnableDiscovery();
    }
    printf("FACTORY TEST WAS DONE.\n");
    return TRUE;
}

void CFactoryTest::CleanUp()
{
    DestroyThread(TRUE);
}

void CFactoryTest::ReleaseLocked()
{
    free(m_lpEnvBuff);
    m_lpEnvBuff = nullptr;
    m_lpEnvData = nullptr;
}

int CFactoryTest::LoadLocked()
{
    const char* dev = m_lpEnvDev.c_str();
    // Reading accepts NOR and NAND flash, while SaveEnvData writes only to NOR. Every failure
    // after the open closes the device, and all but a failed allocation also free the buffer, so
    // m_lpEnvData reads as null.
    int fd = XDevOpen(dev, O_RDONLY);
    if (fd < 0) {
        printf("Can't open %s: %s\n", dev, strerror(errno));
        ReleaseLocked();
        return -1;
    }
    mtd_info_user info;
    memset(&info, 0, sizeof(info));
    if (XDevIoctl(fd, MEMGETINFO, &info) != 0) {
        printf("Can't get MTD info on %s: %s\n", dev, strerror(errno));
        XDevClose(fd);
        ReleaseLocked();
        return -1;
    }
    if (info.type != MTD_NORFLASH && info.type != MTD_NANDFLASH) {
        XERROR("Unsupported flash type %u\n", static_cast<unsigned>(info.type));
        XDevClose(fd);
        ReleaseLocked();
        return -1;
    }
    if (m_lpEnvBuff == nullptr) {
        m_lpEnvBuff = static_cast<unsigned char*>(malloc(static_cast<size_t>(m_EnvSize)));
        if (m_lpEnvBuff == nullptr) {
            XDevClose(fd);
            return -1;
        }
    }
    // m_lpEnvData stays null until the full read has succeeded, so a failed load leaves no
    // half-read block visible.
    m_lpEnvData = nullptr;
    memset(m_lpEnvBuff, 0, static_cast<size_t>(m_EnvSize));
    if (XDevSeek(fd, m_EnvOffset) != m_EnvOffset) {
        printf("Seek error on %s: %s\n", dev, strerror(errno));
        XDevClose(fd);
        ReleaseLocked();
        return -1;
    }
    errno = 0;
    if (XDevRead(fd, m_lpEnvBuff, static_cast<unsigned long>(m_EnvSize)) != m_EnvSize) {
        printf("Read error on %s: %s\n", dev, strerror(errno));
        XDevClose(fd);
        ReleaseLocked();
        return -1;
    }
    XDevClose(fd);
    m_lpEnvData = reinterpret_cast<Environment*>(m_lpEnvBuff);
    // every load checks the CRC: of a damaged block only the boot loader's
    // variables that still parse are kept, the camera's own read as unset
    const uint32_t stored = XGetLE32(m_lpEnvBuff);
    if (crc32(0, m_lpEnvBuff + 4, static_cast<size_t>(m_EnvSize - 4)) != stored) {
        memset(m_lpEnvBuff, 0, 4);
        const int kept = XSalvageEnvList(m_lpEnvBuff + 4, static_cast<size_t>(m_EnvSize - 4));
        if (kept > 0) {
            printf("Environment CRC error, %d variables kept\n", kept);
        }
        // m_bEnvSalvaged makes SaveEnvData refuse to write a salvaged block that lacks bootargs or
        // bootcmd.
        m_bEnvSalvaged = TRUE;
        return 1;
    }
    m_bEnvSalvaged = FALSE;
    return 0;
}

BOOL CFactoryTest::ReadEnvData()
{
    std::lock_guard<std::recursive_mutex> lock(m_EnvLock);
    return LoadLocked() >= 0 ? TRUE : FALSE;
}

BOOL CFactoryTest::SaveEnvData()
{
    std::lock_guard<std::recursive_mutex> lock(m_EnvLock);
    if (m_lpEnvData == nullptr) {
        return FALSE;
    }
    // a valid block without these would stop the boot loader from booting
    if (m_bEnvSalvaged && (GetEnvLocked("bootargs") == nullptr || GetEnvLocked("bootcmd") == nullptr)) {
        printf("Environment CRC error and no bootargs or bootcmd left: %s not written\n", m_lpEnvDev.c_str());
        return FALSE;
    }
    // The CRC covers everything after it, the zeroed tail included, and is stored little-endian
    // before the region is erased and written in one piece.
    XPutLE32(m_lpEnvBuff, crc32(0, m_lpEnvBuff + 4, static_cast<size_t>(m_EnvSize - 4)));
    const char* dev = m_lpEnvDev.c_str();
    int fd = XDevOpen(dev, O_RDWR);
    if (fd < 0) {
        printf("Can't open %s: %s\n", dev, strerror(errno));
        return FALSE;
    }
    mtd_info_user info;
    memset(&info, 0, sizeof(info));
    if (XDevIoctl(fd, MEMGETINFO, &info) != 0) {
        printf("Can't get MTD info on %s: %s\n", dev, strerror(errno));
        XDevClose(fd);
        return FALSE;
    }
    if (info.type != MTD_NORFLASH) {
        XERROR("Unsupported flash type %u\n", static_cast<unsigned>(info.type));
        XDevClose(fd);
        return FALSE;
    }
    erase_info_user region;
    region.start = static_cast<uint32_t>(m_EnvOffset);
    region.length = static_cast<uint32_t>(m_EnvSize);
    XDevIoctl(fd, MEMUNLOCK, &region);
    if (XDevIoctl(fd, MEMERASE, &region) != 0) {
        printf("MTD erase error on %s: %s\n", dev, strerror(errno));
        XDevClose(fd);
        return FALSE;
    }
    printf("ERASE %x %x OK\n", region.start, region.length);
    if (XDevSeek(fd, m_EnvOffset) != m_EnvOffset) {
        printf("Seek error on %s: %s\n", dev, strerror(errno));
        XDevClose(fd);
        return FALSE;
    }
    errno = 0;
    if (XDevWrite(fd, m_lpEnvBuff, static_cast<unsigned long>(m_EnvSize)) != m_EnvSize) {
        printf("Write error on %s: %s\n", dev, strerror(errno));
        XDevClose(fd);
        return FALSE;
    }
    XDevIoctl(fd, MEMLOCK, &region);
    XDevClose(fd);
    m_bEnvSalvaged = FALSE;  // the flash holds this block now
    return TRUE;
}

const char* CFactoryTest::MatchEnv(const char* name, const char* entry)
{
    // Compares name and entry byte by byte. "abc" on "abc=1" returns a pointer to "1"; on "abcd=1"
    // or "ab=1" it returns null. An entry without '=' never matches.
    while (*name == *entry) {
        if (*name == '\0') {
            return nullptr;  // the entry has no '='
        }
        if (*name == '=') {
            return entry + 1;
        }
        ++name;
        ++entry;
    }
    if (*name == '\0' && *entry == '=') {
        return entry + 1;
    }
    return nullptr;
}

BOOL CFactoryTest::WalkLocked(const char* name, long& found, long& foundEnd, long& listEnd)
{
    found = -1;
    foundEnd = -1;
    const char* base = reinterpret_cast<const char*>(m_lpEnvBuff);
    long pos = 4;
    // Walks from offset 4 to the empty entry that closes the list, keeping the first match's start
    // and the offset after its NUL. With "a=1" and "b=2" at offset 4, listEnd is 12, the offset of
    // the closing NUL. A list that reaches the block's end without that NUL fails.
    while (pos >= m_EnvSize || base[pos] != '\0') {
        const void* nul = pos < m_EnvSize ? memchr(base + pos, 0, static_cast<size_t>(m_EnvSize - pos))
                                          : nullptr;
        if (nul == nullptr) {
            printf("## Environment not terminated\n");
            return FALSE;
        }
        const long end = static_cast<const char*>(nul) - base;
        if (found < 0 && name != nullptr && MatchEnv(name, base + pos) != nullptr) {
            found = pos;
            foundEnd = end + 1;
        }
        pos = end + 1;
    }
    listEnd = pos;
    return TRUE;
}

const char* CFactoryTest::GetEnvLocked(const char* name)
{
    if (m_lpEnvData == nullptr || name == nullptr) {
        return nullptr;
    }
    long found, foundEnd, listEnd;
    if (!WalkLocked(name, found, foundEnd, listEnd) || found < 0) {
        return nullptr;
    }
    // The result points into the buffer, so a later SetEnv or load changes what it shows.
    return MatchEnv(name, reinterpret_cast<const char*>(m_lpEnvBuff) + found);
}

const char* CFactoryTest::GetEnv(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(m_EnvLock);
    return GetEnvLocked(name);
}

BOOL CFactoryTest::GetEnvValue(const char* name, std::string& value)
{
    std::lock_guard<std::recursive_mutex> lock(m_EnvLock);
    const char* v = GetEnvLocked(name);
    if (v == nullptr) {
        return FALSE;
    }
    value = v;
    return TRUE;
}

BOOL CFactoryTest::SetEnv(const char* name, const char* value)
{
    // an empty name or one holding '=' would delete another variable and
    // write an entry no lookup finds
    if (name == nullptr || name[0] == '\0' || strchr(name, '=') != nullptr) {
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> lock(m_EnvLock);
    if (m_lpEnvData == nullptr) {
        return FALSE;
    }
    long found, foundEnd, listEnd;
    if (!WalkLocked(name, found, foundEnd, listEnd)) {
        return FALSE;
    }
    char* base = reinterpret_cast<char*>(m_lpEnvBuff);
    // An existing entry is removed first. A changed variable therefore moves to the end of the
    // list, and a null value only deletes.
    if (found >= 0) {
        // move the rest of the list, its closing NUL too, over the entry
        memmove(base + found, base + foundEnd, static_cast<size_t>(listEnd + 1 - foundEnd));
        listEnd -= foundEnd - found;
        base[listEnd] = '\0';
        if (listEnd + 1 < m_EnvSize) {
            base[listEnd + 1] = '\0';
        }
    }
    if (value == nullptr) {
        return TRUE;
    }
    // Room is needed for the name, '=', the value, the entry's NUL and the list's closing NUL.
    // With listEnd 12, "c=3" needs 5 bytes and ends with NULs at 15 and 16. When there is no room,
    // the old entry stays deleted.
    const long needed = static_cast<long>(strlen(name) + strlen(value) + 3);
    if (m_EnvSize - listEnd < needed) {
        printf("Environment overflow, \"%s\" deleted\n", name);
        return FALSE;
    }
    char* p = base + listEnd;
    p += sprintf(p, "%s=%s", name, value);
    p[0] = '\0';
    p[1] = '\0';
    return TRUE;
}

BOOL CFactoryTest::PrintEnv(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(m_EnvLock);
    if (name != nullptr) {
        const char* v = GetEnvLocked(name);
        if (v != nullptr) {
            printf("%s=%s\n", name, v);
        } else {
            printf("ENV '%s' NOT SET\n", name);
        }
        return TRUE;
    }
    printf("-----print uboot env info-----------\n");
    long found, foundEnd, listEnd;
    if (m_lpEnvData != nullptr && WalkLocked(nullptr, found, foundEnd, listEnd)) {
        const char* base = reinterpret_cast<const char*>(m_lpEnvBuff);
        // With no name, every entry is printed in list order up to listEnd.
        for (long pos = 4; pos < listEnd; pos += static_cast<long>(strlen(base + pos)) + 1) {
            printf("%s\n", base + pos);
        }
    }
    printf("-----print uboot env info done------\n");
    return TRUE;
}

BOOL CFactoryTest::CheckTestDone()
{
    std::lock_guard<std::recursive_mutex> lock(m_EnvLock);
    const char* v = GetEnvLocked("factorytest");
    // Only the exact value "yes" counts as done.
    return v != nullptr && strcmp(v, "yes") == 0 ? TRUE : FALSE;
}

BOOL CFactoryTest::GetModelString(char* model, size_t size)
{
    if (model == nullptr || size == 0) {
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> lock(m_EnvLock);
    // The output is emptied first, so on FALSE it reads as an empty string. A longer value is cut
    // to size - 1 characters.
    model[0] = '\0';
    const char* v = GetEnvLocked("devmodel");
    if (v == nullptr || v[0] == '\0') {
        return FALSE;
    }
    snprintf(model, size, "%s", v);
    return TRUE;
}
