/*
 * Keeps a singly linked list of the track-file dates found in a folder and writes it as JSON. Scan
 * reads the folder and deletes .dat files whose names do not parse as a valid date, do not match
 * the rebuilt canonical name, or are older than the cutoff. It puts each kept date at the front of
 * the list. Json walks the list from the head, and Clear deletes the head, whose destructor frees
 * the rest of the chain.
 */
#include "Periphery/GPS/GPSFileList.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Function/common.h"

namespace {

const char kJsonHead[] = "{\"gpsfolder\":\"gps\",\"gpsdata\":[";
const int kJsonHeadLen = sizeof(kJsonHead) - 1;  // 30

// Seconds of 00:00:00 UTC of the given date.
time_t XUtcMidnight(int year, int month, int day)
{
    tm t;
    memset(&t, 0, sizeof(t));
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    return timegm(&t);
}

}  // namespace

CGPSFile::CGPSFile(unsigned year, unsigned month, unsigned day) : m_lpNext(nullptr)
{
    // Masks to the bit-field widths; Scan has already limited the ranges, so nothing is lost.
    m_FileName.day = day & 0x1Fu;
    m_FileName.month = month & 0x0Fu;
    m_FileName.year = year & 0x7FFFFFu;
}

CGPSFile::~CGPSFile()
{
    // iteratively, so a long chain does not recurse
    CGPSFile* p = m_lpNext;
    // Each node's link is cleared before it is deleted, so its own destructor finds nothing to
    // free.
    m_lpNext = nullptr;
    while (p != nullptr) {
        CGPSFile* next = p->m_lpNext;
        p->m_lpNext = nullptr;
        delete p;
        p = next;
    }
}

CGPSFileList::~CGPSFileList()
{
    Clear();
}

void CGPSFileList::Clear()
{
    delete m_lpFiles;
    m_lpFiles = nullptr;
}

void CGPSFileList::Scan(const char* dir, time_t now)
{
    tm today;
    memset(&today, 0, sizeof(today));
    gmtime_r(&now, &today);
    // The cutoff is today's 00:00 UTC minus 7 days. Example: at 15:00 on day D the cutoff is 00:00
    // of D-7, so the file of D-7 is kept (not earlier than the cutoff) and D-8 is deleted.
    const time_t cutoff = XUtcMidnight(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday) -
                          static_cast<time_t>(kKeepDays) * 86400;

    DIR_CTX ctx;
    memset(&ctx, 0, sizeof(ctx));
    XFileFindData info;
    // A folder that is missing or unreadable leaves the list empty.
    if (!XFindFirstFile(dir, &ctx, &info)) {
        return;
    }
    do {
        printf("FIND IN GPS FOLDER[%s]\n", info.filename);
        if (info.is_dir || strcmp(info.filename, ".") == 0 || strcmp(info.filename, "..") == 0 ||
            strcasecmp(info.extname, "dat") != 0) {
            continue;
        }
        unsigned year = 0;
        unsigned month = 0;
        unsigned day = 0;
        // Only the first eight digits are parsed, so a name with extra text after them still
        // passes; the canonical check below deletes it.
        if (sscanf(info.filename, "%04u%02u%02u", &year, &month, &day) != 3) {
            continue;
        }
        const std::string path = std::string(dir) + info.filename;
        char canonical[2 * XPATH_BUF_SIZE];
        // Rebuilds the expected name from the parsed numbers with a lower-case "dat". If no file
        // of exactly that name exists, the file found is deleted.
        snprintf(canonical, sizeof(canonical), "%s%04u%02u%02u.%s", dir, year, month, day, "dat");
        // a month or day out of range would not survive the list's bit-fields
        if (month < 1 || month > 12 || day < 1 || day > 31 || year > 9999 || !XFilePathExists(canonical)) {
            XDeleteFile(path.c_str());
            continue;
        }
        if (XUtcMidnight(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)) < cutoff) {
            XDeleteFile(path.c_str());
            continue;
        }
        // New nodes go to the front, so the list holds the files in reverse folder order.
        CGPSFile* node = new CGPSFile(year, month, day);
        node->m_lpNext = m_lpFiles;
        m_lpFiles = node;
    } while (XFindNextFile(&ctx, &info));
    XCloseFindFile(&ctx, FALSE);
}

int CGPSFileList::Json(char* buf, int size) const
{
    // The buffer must hold more than the 30-character header.
    if (buf == nullptr || size <= kJsonHeadLen) {
        return -1;
    }
    memcpy(buf, kJsonHead, static_cast<size_t>(kJsonHeadLen));
    int len = kJsonHeadLen;
    for (const CGPSFile* f = m_lpFiles; f != nullptr; f = f->m_lpNext) {
        const int left = size - len;
        const bool first = f == m_lpFiles;
        // A name takes 14 characters, 15 with its leading comma, plus a NUL; this test demands
        // that much room before formatting.
        if (first ? left < 16 : left <= 16) {
            return -1;
        }
        const int n = snprintf(buf + len, static_cast<size_t>(left), "%s\"%04u%02u%02u.dat\"", first ? "" : ",",
                               static_cast<unsigned>(f->m_FileName.year), static_cast<unsigned>(f->m_FileName.month),
                               static_cast<unsigned>(f->m_FileName.day));
        // A truncated entry fails the whole result.
        if (n < 0 || n >= left) {
            return -1;
        }
        len += n;
    }
    // Room for "]}" and its NUL is required. Example: an empty list gives 30 + 2 = 32 characters
    // and needs a size of at least 33.
    if (size - len <= 2) {
        return -1;
    }
    memcpy(buf + len, "]}", 3);
    return len + 2;
}
