/*
 * Reads and writes single GPIO pins and whole 32-bit physical registers by mapping /dev/mem (under
 * the board root) into page-aligned windows that are kept in a linked list and reused.
 * XPinRegister turns a pin number into the address of its masked data register. Read, Write,
 * ReadPhyAddr and WritePhyAddr each take m_MapLock and then call MemMapLocked, which returns a
 * pointer inside an existing window or opens the descriptor and maps a new window on first need.
 * ReleaseLocked, run under the same lock by CleanUp and the destructor, unmaps every window and
 * closes the descriptor, so the next access starts over.
 */
#include "Periphery/GPIO/GPIO.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

#include "Function/XLog.h"
#include "Platform/BoardRoot.h"

// Registers are accessed as native 32-bit words; the SoC and the register
// file of the simulated board are both little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "registers are little-endian words");
// Every 32-bit physical address must be a valid mmap offset.
static_assert(sizeof(off_t) > sizeof(uint32_t), "needs 64-bit file offsets");

namespace {

// Windows start on a multiple of this size and are whole multiples of it long.
const uint64_t kPageSize = 4096;
// A window must end at or below this bound, which is the end of the 32-bit physical address space.
const uint64_t kPhysSpace = 1ULL << 32;
// Every register access asks for this many bytes from its address, so one page-sized window covers
// any request that does not cross a page end.
const unsigned kRegWindow = 128;
// Must equal the number of entries in m_GPIOBaseAddr, because the group indexes that table.
const int kGroups = 9;

// Register address and bit of a pin; false for a number outside 0-7, 10-17, ... 80-87.
bool XPinRegister(const uint32_t* bases, int gpio, unsigned& addr, int& bit)
{
    // Negative numbers are rejected before dividing, because in C++ -3 % 10 is -3, which would
    // give a negative bit.
    if (gpio < 0) {
        return false;
    }
    // Example: gpio 23 gives group 2 and bit 3; gpio 18 fails because bit 8 > 7; gpio 90 fails
    // because group 9 is past the table.
    int group = gpio / 10;
    bit = gpio % 10;
    if (group >= kGroups || bit > 7) {
        return false;
    }
    // Masked data register: address bits 2-9 select the data bits touched.
    addr = bases[group] | (1U << (bit + 2));
    // Example: gpio 23 gives 0x20160000 | (1 << 5) = 0x20160020, whose address bits touch only
    // data bit 3.
    return true;
}

}  // namespace

// Indexed by the group, gpio / 10.
const uint32_t CGPIOManager::m_GPIOBaseAddr[9] = {
    0x20140000, 0x20150000, 0x20160000, 0x20170000, 0x20180000,
    0x20190000, 0x201A0000, 0x201B0000, 0x201C0000,
};


// Nothing is opened or mapped until the first access.
CGPIOManager::CGPIOManager() : m_FdMem(-1), m_lpMMapHead(nullptr)
{
}

CGPIOManager::~CGPIOManager()
{
    // Takes the same lock as every access, so release never runs while another call is using a
    // window.
    std::lock_guard<std::mutex> lock(m_MapLock);
    ReleaseLocked();
}

BOOL CGPIOManager::CleanUp()
{
    std::lock_guard<std::mutex> lock(m_MapLock);
    ReleaseLocked();
    return TRUE;
}

// The caller must hold m_MapLock. A failed munmap is only logged, and its node is freed anyway.
void CGPIOManager::ReleaseLocked()
{
    MMAPNode_t* node = m_lpMMapHead;
    while (node != nullptr) {
        // The successor is read before the node is deleted.
        MMAPNode_t* next = node->next;
        if (munmap(reinterpret_cast<void*>(node->Start_V), node->length) != 0) {
            XERROR("CGPIOManager::~CGPIOManager(): munmap failed!\n");
        }
        delete node;
        node = next;
    }
    // With the head null and the descriptor at -1, MemMapLocked reopens /dev/mem on the next call.
    m_lpMMapHead = nullptr;
    if (m_FdMem >= 0) {
        close(m_FdMem);
        m_FdMem = -1;
    }
}

// The pin is checked before the lock is taken, so an invalid pin neither waits nor maps anything.
BOOL CGPIOManager::Read(int gpio, int& value)
{
    unsigned addr = 0;
    int bit = 0;
    if (!XPinRegister(m_GPIOBaseAddr, gpio, addr, bit)) {
        XERROR("INVALID GIO [%d]...\n", gpio);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(m_MapLock);
    volatile uint32_t* reg = static_cast<volatile uint32_t*>(MemMapLocked(addr, kRegWindow));
    if (reg == nullptr) {
        XERROR("CGPIOManager::Read(%d) MemMap() error.\n", gpio);
        return FALSE;
    }
    // The masked register reads back only this pin's bit at position `bit`; shifting and masking
    // turns it into 0 or 1.
    value = static_cast<int>((*reg >> bit) & 1U);
    return TRUE;
}

BOOL CGPIOManager::Write(int gpio, int value)
{
    unsigned addr = 0;
    int bit = 0;
    if (!XPinRegister(m_GPIOBaseAddr, gpio, addr, bit)) {
        XERROR("INVALID GIO [%d]...\n", gpio);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(m_MapLock);
    // Storing 1 << bit or 0 through the masked address sets or clears this pin alone and leaves
    // the other seven bits of the group as they are.
    volatile uint32_t* reg = static_cast<volatile uint32_t*>(MemMapLocked(addr, kRegWindow));
    if (reg == nullptr) {
        XERROR("CGPIOManager::Write(%d) MemMap() error.\n", gpio);
        return FALSE;
    }
    *reg = value ? (1U << bit) : 0U;
    return TRUE;
}

BOOL CGPIOManager::ReadPhyAddr(unsigned phy_addr, int& value)
{
    // The access is a whole 32-bit word, so only 4-byte aligned addresses are accepted.
    if (phy_addr % 4 != 0) {
        XERROR("CGPIOManager::ReadPhyAddr(%#x) unaligned address.\n", phy_addr);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(m_MapLock);
    volatile uint32_t* reg = static_cast<volatile uint32_t*>(MemMapLocked(phy_addr, kRegWindow));
    if (reg == nullptr) {
        XERROR("CGPIOManager::ReadPhyAddr(%#x) MemMap() error.\n", phy_addr);
        return FALSE;
    }
    // The 32 bits are returned in an int, so a word with its top bit set comes back as a negative
    // value.
    value = static_cast<int>(*reg);
    return TRUE;
}

BOOL CGPIOManager::WritePhyAddr(unsigned phy_addr, unsigned value)
{
    if (phy_addr % 4 != 0) {
        XERROR("CGPIOManager::WritePhyAddr(%#x) unaligned address.\n", phy_addr);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(m_MapLock);
    volatile uint32_t* reg = static_cast<volatile uint32_t*>(MemMapLocked(phy_addr, kRegWindow));
    if (reg == nullptr) {
        return FALSE;
    }
    *reg = static_cast<uint32_t>(value);
    return TRUE;
}

// The returned pointer stays valid until CleanUp or destruction unmaps its window.
void* CGPIOManager::MemMap(unsigned phy_addr, unsigned size)
{
    std::lock_guard<std::mutex> lock(m_MapLock);
    return MemMapLocked(phy_addr, size);
}

// The caller must hold m_MapLock. Returns null for a size of 0, or when the descriptor cannot be
// opened or the window cannot be mapped.
void* CGPIOManager::MemMapLocked(unsigned phy_addr, unsigned size)
{
    if (size == 0) {
        XERROR("CGPIOManager::MemMap():size can't be zero!\n");
        return nullptr;
    }
    // The arithmetic is 64-bit so the end cannot wrap: 0xFFFFFFF0 + 0x100 gives 0x1000000F0, which
    // the bounds check below then rejects.
    const uint64_t start = phy_addr;
    const uint64_t end = start + size;
    for (MMAPNode_t* node = m_lpMMapHead; node != nullptr; node = node->next) {
        // Reuse happens only when the range lies wholly inside a window. Example: window
        // 0x20160000, 4096 long, and request 0x20160020 + 128 gives end 0x201600A0 ≤ 0x20161000,
        // so it returns Start_V + 0x20. A range that crosses a window's end gets a new window.
        if (node->Start_P <= start && end <= static_cast<uint64_t>(node->Start_P) + node->length) {
            return reinterpret_cast<void*>(node->Start_V + (start - node->Start_P));
        }
    }

    if (m_FdMem < 0) {
        std::string path = XBoardPath("/dev/mem");
        // O_CLOEXEC keeps the descriptor out of programs started by exec.
        m_FdMem = open(path.c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
        if (m_FdMem < 0) {
            XERROR("CGPIOManager::MemMap():open /dev/mem error!\n");
            return nullptr;
        }
    }

    const uint64_t offset = start % kPageSize;
    const uint64_t page = start - offset;
    // Rounds the range up to whole pages. Example: start 0x20160020, size 128 gives offset 0x20,
    // page 0x20160000 and length (159 / 4096) * 4096 + 4096 = 4096. Start 0x20160FF0, size 32
    // gives offset 4080 and (4111 / 4096) * 4096 + 4096 = 8192.
    const uint64_t length = ((size + offset - 1) / kPageSize) * kPageSize + kPageSize;
    bool fits = page + length <= kPhysSpace && length <= UINT32_MAX;
    // Behind a regular file (a register image) a window past its end would
    // fault on the first access; the real /dev/mem is a character device.
    struct stat st;
    if (fits && fstat(m_FdMem, &st) == 0 && S_ISREG(st.st_mode)) {
        fits = page + length <= static_cast<uint64_t>(st.st_size);
    }
    // A window that does not fit keeps MAP_FAILED, so it takes the same error path as a failed
    // mmap.
    void* mapped = MAP_FAILED;
    if (fits) {
        mapped = mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, m_FdMem,
                      static_cast<off_t>(page));
    }
    if (mapped == MAP_FAILED) {
        XERROR("CGPIOManager::MemMap():mmap @ 0x%x error!\n", static_cast<unsigned>(page));
        return nullptr;
    }

    // If the node cannot be allocated, the new mapping is undone so it does not outlive the call
    // untracked.
    MMAPNode_t* node = new (std::nothrow) MMAPNode_t;
    if (node == nullptr) {
        XERROR("CGPIOManager::MemMap():malloc new node failed!\n");
        munmap(mapped, static_cast<size_t>(length));
        return nullptr;
    }
    // The fits check ensured that page and length are within 32 bits, so these narrowing casts
    // lose nothing.
    node->Start_P = static_cast<uint32_t>(page);
    node->Start_V = reinterpret_cast<uintptr_t>(mapped);
    node->length = static_cast<uint32_t>(length);
    node->next = nullptr;
    // New windows are appended, so the lookup, which scans from the head, finds the oldest window
    // that covers a range.
    MMAPNode_t** tail = &m_lpMMapHead;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = node;
    // Adds the in-page offset back to the page-aligned mapping.
    return static_cast<char*>(mapped) + offset;
}
