/*
 * Builds the JSON bodies of the storage, exposure and zone-histogram reports into a buffer the
 * caller supplies. CReplyText appends printf-style pieces at a tracked offset and stops at the
 * first piece that does not fit. Each report first fills locals from the bridges on `roles`, with
 * defaults or zeros where a bridge is missing. It then appends the fields in a fixed order and
 * returns Result(), which is the body's length or -1. format_space_as_str turns byte counts into
 * the scaled size text that the storage report shows.
 */
#include "HttpServer/IniReports.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <cstdint>

#include "HttpServer/httpcmd/HttpCmd.h"

// A null buffer or a zero capacity starts the text already failed, so every Add returns false and
// Result gives -1.
CReplyText::CReplyText(char* buf, size_t capacity) : m_lpBuf(buf), m_nCapacity(capacity), m_nLength(0), m_bOk(true)
{
    if (m_lpBuf != nullptr && m_nCapacity > 0) {
        m_lpBuf[0] = '\0';
    } else {
        m_bOk = false;
    }
}

bool CReplyText::Add(const char* format, ...)
{
    if (!m_bOk) {
        return false;
    }
    va_list ap;
    va_start(ap, format);
    // vsnprintf writes at most the bytes still free, terminator included, and returns the full
    // length the piece wanted.
    const int n = vsnprintf(m_lpBuf + m_nLength, m_nCapacity - m_nLength, format, ap);
    va_end(ap);
    // A piece exactly as long as the free space also fails, because its terminator would not fit.
    // For example, with 10 bytes left a 10-character piece gives n = 10, which is not below 10.
    if (n < 0 || static_cast<size_t>(n) >= m_nCapacity - m_nLength) {
        m_lpBuf[m_nLength] = '\0';  // the piece that did not fit is taken back
        m_bOk = false;
        return false;
    }
    // The length excludes the terminator, so the next piece starts by overwriting it.
    m_nLength += static_cast<size_t>(n);
    return true;
}

namespace {

// Share of the card in percent; long double throughout, as printed.
long double XShare(uint64_t used, uint64_t total)
{
    // A total of zero, such as when no card size was read, reports 0% instead of dividing by zero.
    if (total == 0) {
        return 0.0L;
    }
    return static_cast<long double>(used) * 100.0L / static_cast<long double>(total);
}

void XAddUsed(CReplyText& text, const char* key, uint64_t used, uint64_t total)
{
    char size[24];
    format_space_as_str(&used, size);
    // For example, 512 MiB used of 2 GiB gives a share of 25.00 and the text "[25.00%]512.00 MB".
    text.Add(",\"%s\":\"[%4.2Lf%%]%s\"", key, XShare(used, total), size);
}

}  // namespace

int XStorageReport(const WebBridgeRoles& roles, char* buf, size_t capacity)
{
    // These values are what gets reported when a bridge is missing: state 0, sizes 0 and quotas
    // 65/30/5. The getters' return values are not checked.
    int state = 0;
    uint64_t total = 0;
    uint64_t freeBytes = 0;
    uint64_t common = 0;
    uint64_t alarm = 0;
    uint64_t image = 0;
    uint32_t commonQuota = 65;
    uint32_t alarmQuota = 30;
    uint32_t imageQuota = 5;
    GetSDInfo(roles, &state, &total, &freeBytes);
    GetFileSize(roles, &common, &alarm, &image);
    GetFileSpaceQuotaOnSD(roles, &commonQuota, &alarmQuota, &imageQuota);

    CReplyText text(buf, capacity);
    text.Add("{\"cmd\":\"getstorageinfo\",\"success\":true,\"ret\":0,\"msg\":\"\"");
    text.Add(",\"sdstate\":%d", state);
    char space[24];
    format_space_as_str(&total, space);
    text.Add(",\"totalspace\":\"%s\"", space);
    format_space_as_str(&freeBytes, space);
    text.Add(",\"freespace\":\"%s\"", space);
    XAddUsed(text, "commonvideoused", common, total);
    XAddUsed(text, "alarmvideoused", alarm, total);
    XAddUsed(text, "amarmimageused", image, total);
    text.Add(",\"commonvideoquota\":%u,\"alarmvideoquota\":%u,\"alarmimagequota\":%u", commonQuota, alarmQuota,
             imageQuota);
    text.Add("}");
    return text.Result();
}

int XExposureReport(const WebBridgeRoles& roles, char* buf, size_t capacity)
{
    ISP_EXP_INFO_S info;
    // Zeroed so that a missing ports bridge still yields a well-formed report with all fields 0.
    memset(&info, 0, sizeof(info));
    int minExpTime = 0;
    int curDrc = 0;
    GetExposureInfo(roles, &info, &minExpTime, &curDrc);

    CReplyText text(buf, capacity);
    text.Add("{\"cmd\":\"getexposureinfo\",\"success\":true,\"ret\":0,\"msg\":\"\",\"expTime\":%u,\"aGain\":%u,"
             "\"dGain\":%u,\"ispDGain\":%u,\"exp\":%u,\"avgLum\":%u,\"isMax\":%d,\"minExpTime\":%d,\"curDrc\":%d,"
             "\"hist256\":[[%u]",
             info.u32ExpTime, info.u32AGain, info.u32DGain, info.u32ISPDGain, info.u32Exposure,
             static_cast<unsigned>(info.u8AveLum), static_cast<int>(info.bExposureIsMAX), minExpTime, curDrc,
             info.u32AE_Hist256Value[0]);
    // hist256 is an array of 256 single-element arrays. The first element is printed before the
    // loop so that commas go only between elements.
    for (size_t i = 1; i < 256; ++i) {
        text.Add(",[%u]", info.u32AE_Hist256Value[i]);
    }
    text.Add("],\"hist5\":[[%u]", static_cast<unsigned>(info.u16AE_Hist5Value[0]));
    for (size_t i = 1; i < 5; ++i) {
        text.Add(",[%u]", static_cast<unsigned>(info.u16AE_Hist5Value[i]));
    }
    text.Add("]}");
    return text.Result();
}

int XZoneHistogramReport(const WebBridgeRoles& roles, char* buf, size_t capacity)
{
    const int kRows = 15;
    const int kColumns = 17;
    const int kBins = 5;
    HI_U16 stats[kRows][kColumns][kBins];
    HI_U8 thresholds[4];
    memset(stats, 0, sizeof(stats));
    memset(thresholds, 0, sizeof(thresholds));
    GetAEGlobalHist5Statistics(roles, stats, thresholds);

    CReplyText text(buf, capacity);
    text.Add("{\"cmd\":\"getaeglobalhist5statistics\",\"success\":true,\"ret\":0,\"msg\":\"\",\"hist5thresh\":[%u",
             static_cast<unsigned>(thresholds[0]));
    for (int i = 1; i < 4; ++i) {
        text.Add(",%u", static_cast<unsigned>(thresholds[i]));
    }
    text.Add("]");
    // One key per bin, hist5_1 to hist5_5, each holding 15 rows of 17 values. This regroups
    // stats[r][c][b] so that the bin index comes first.
    for (int b = 0; b < kBins; ++b) {
        text.Add(",\"hist5_%d\":[", b + 1);
        for (int r = 0; r < kRows; ++r) {
            text.Add(r == 0 ? "[" : ",[");
            for (int c = 0; c < kColumns; ++c) {
                text.Add(c == 0 ? "%u" : ",%u", static_cast<unsigned>(stats[r][c][b]));
            }
            text.Add("]");
        }
        text.Add("]");
    }
    text.Add("}");
    return text.Result();
}

void format_space_as_str(uint64_t* bytes, char* out)
{
    // Each unit applies from its own size upward: 1023 prints "1023 B", 1536 prints "1.50 KB", and
    // 1073741824 prints "1.00 GB". The output is bounded to 24 bytes.
    const uint64_t n = *bytes;
    const long double v = static_cast<long double>(n);
    if (n > 1073741823ULL) {
        snprintf(out, 24, "%.2Lf GB", v / 1073741824.0L);
    } else if (n > 1048575ULL) {
        snprintf(out, 24, "%.2Lf MB", v / 1048576.0L);
    } else if (n > 1023ULL) {
        snprintf(out, 24, "%.2Lf KB", v / 1024.0L);
    } else {
        snprintf(out, 24, "%llu B", static_cast<unsigned long long>(n));
    }
}
