/*
 * Each method wraps one real system call for CSDSystem. GPIO register reads, card mount and
 * unmount, shell commands and sleeping are passed to platform helpers. File-system figures, the
 * whole mount table and raw partition bytes are read here directly. Mount and Umount turn the
 * platform's error number into a BOOL and hand the number back through err.
 */
#include "Periphery/SD/SDSystem.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <fstream>
#include <sstream>

#include "Function/common.h"
#include "Periphery/GPIO/GPIO.h"
#include "Platform/Card.h"

BOOL CSDSystem::ReadPhyAddr(unsigned phy_addr, int& value)
{
    return CGPIOManager::instance()->ReadPhyAddr(phy_addr, value);
}

BOOL CSDSystem::Mount(const char* dev, const char* dir, const char* fstype, BOOL bReadOnly, int& err)
{
    err = PlatformCardMount(dev, dir, fstype, bReadOnly);
    return err == 0 ? TRUE : FALSE;
}

BOOL CSDSystem::Umount(const char* dir, BOOL bDetach, int& err)
{
    err = PlatformCardUmount(dir, bDetach);
    return err == 0 ? TRUE : FALSE;
}

BOOL CSDSystem::StatFs(const char* dir, SDFsInfo& info)
{
    struct statvfs sv;
    // statvfs only supplies the block size, and the totals come from XGetDiskPartitionSpace. If
    // either call fails, the whole query returns FALSE and info is left untouched.
    if (dir == nullptr || statvfs(dir, &sv) != 0) {
        return FALSE;
    }
    uint64_t total = 0;
    uint64_t freeBytes = 0;
    if (!XGetDiskPartitionSpace(dir, &total, &freeBytes)) {
        return FALSE;
    }
    info.block_size = static_cast<uint32_t>(sv.f_bsize);
    info.total_bytes = total;
    info.free_bytes = freeBytes;
    return TRUE;
}

BOOL CSDSystem::ReadMountTable(const char* path, std::string& text)
{
    text.clear();
    std::ifstream in(path);
    if (!in) {
        return FALSE;
    }
    std::ostringstream ss;
    // Streaming rdbuf copies the whole file in one pass. An empty but readable table still gives
    // TRUE with empty text.
    ss << in.rdbuf();
    text = ss.str();
    return TRUE;
}

int CSDSystem::ReadPartition(const char* dev, uint64_t offset, void* buf, size_t len)
{
    struct stat st;
    // A missing node returns ENOENT without trying open. This lets callers tell a card that is
    // absent from one that is busy or failing.
    if (dev == nullptr || stat(dev, &st) != 0) {
        return ENOENT;
    }
    // On a block device O_EXCL fails with EBUSY while a file system has it.
    const CFdCloser fd(open(dev, O_RDONLY | O_CLOEXEC | (S_ISBLK(st.st_mode) ? O_EXCL : 0)));
    if (fd.Get() < 0) {
        return errno;
    }
    return XReadAt(fd.Get(), offset, buf, len) ? 0 : EIO;
}

int CSDSystem::Exec(const char* cmd)
{
    return ExecCommand(cmd);
}

void CSDSystem::Sleep(unsigned ms)
{
    XSleep(ms);
}
