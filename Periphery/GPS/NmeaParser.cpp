/*
 * Splits one NMEA line at a time into one of three kept records while XOR-ing each character
 * between '$' and '*' into a running checksum. Begin resets the checksum state, takes the sentence
 * name and leaves m_lpFields at the first field. A Parse call then walks the fields with
 * GetSegment, and SkipRest reads whatever remains so the sum covers the whole sentence before
 * CheckSumMatched compares it with the hex value after '*'. Each Parse clears its record first, so
 * a record holds only the latest sentence of its kind; End clears the line state before the next
 * Begin.
 */
#include "Periphery/GPS/NmeaParser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

CNmeaParser::CNmeaParser()
    : m_lpFields(nullptr), m_eParserState(emUnknownState), m_NMEACheckSum(0), m_ReceivedCheckSum(0),
      m_bCheckSumSeen(FALSE)
{
    memset(&m_GeographicPosition, 0, sizeof(m_GeographicPosition));
    memset(&m_RecommendedMinimumData, 0, sizeof(m_RecommendedMinimumData));
    memset(&m_SatellitesInView, 0, sizeof(m_SatellitesInView));
}

const char* CNmeaParser::GetSegment(const char* p, char* field, size_t size)
{
    size_t n = 0;
    if (p == nullptr) {
        if (size > 0) {
            field[0] = '\0';
        }
        return nullptr;
    }
    // Every character is summed, including those cut off because the field buffer is full, so a
    // short buffer never changes the checksum.
    while (*p != '\0' && *p != ',' && *p != '*') {
        if (m_eParserState == emDoCalcCheckSum) {
            m_NMEACheckSum ^= static_cast<unsigned char>(*p);
        }
        if (n + 1 < size) {
            field[n++] = *p;
        }
        ++p;
    }
    if (size > 0) {
        field[n] = '\0';
    }
    // The comma belongs to the checksummed text, unlike the '*' that ends it.
    if (*p == ',') {
        if (m_eParserState == emDoCalcCheckSum) {
            m_NMEACheckSum ^= static_cast<unsigned char>(',');
        }
        return p + 1;
    }
    // The received sum is the hex text after '*', e.g. "*4A" gives 0x4A; with no hex digits there
    // m_bCheckSumSeen stays FALSE and the line cannot pass.
    if (*p == '*' && m_eParserState == emDoCalcCheckSum) {
        m_eParserState = emCalcCheckSumDone;
        char* end = nullptr;
        m_ReceivedCheckSum = strtoul(p + 1, &end, 16);
        m_bCheckSumSeen = end != p + 1 ? TRUE : FALSE;
    }
    // Reached at the line's end too; without a '*' the state stays emDoCalcCheckSum and
    // CheckSumMatched fails.
    return nullptr;
}

void CNmeaParser::SkipRest(const char* p)
{
    // Skipped fields are only summed, so a small buffer is enough.
    char skip[4];
    while (p != nullptr) {
        p = GetSegment(p, skip, sizeof(skip));
    }
}

BOOL CNmeaParser::CheckSumMatched() const
{
    return m_eParserState == emCalcCheckSumDone && m_bCheckSumSeen && m_ReceivedCheckSum == m_NMEACheckSum;
}

CNmeaParser::emSentence CNmeaParser::Begin(const char* line)
{
    char name[16];
    m_lpFields = nullptr;
    if (line[0] == '$') {
        m_eParserState = emDoCalcCheckSum;
        m_NMEACheckSum = 0;
        m_ReceivedCheckSum = 0;
        m_bCheckSumSeen = FALSE;
        m_lpFields = GetSegment(line + 1, name, sizeof(name));
    }
    if (line[0] != '$' || name[0] == '\0') {
        printf("[GPS]INVALID LINE \"%s\"\n", line);
        return emSentence_Invalid;
    }
    if (strcmp(name, "GPGGA") == 0) {
        return emSentence_GGA;
    }
    if (strcmp(name, "GPRMC") == 0) {
        return emSentence_RMC;
    }
    if (strcmp(name, "GPGSV") == 0) {
        return emSentence_GSV;
    }
    return emSentence_Other;
}

void CNmeaParser::End()
{
    m_eParserState = emUnknownState;
    m_NMEACheckSum = 0;
    m_lpFields = nullptr;
}

void CNmeaParser::ParseGGA()
{
    tagGeographicPosition& g = m_GeographicPosition;
    memset(&g, 0, sizeof(g));
    const char* p = GetSegments(m_lpFields, g.szUTCPosition, g.szLatitude, g.szNSIndicator, g.szLongitude,
                                g.szWEIndicator, g.szSignalQuality, g.nUsedSatellites, g.nHDOP, g.nElevation);
    SkipRest(p);
    g.bVerifyPass = CheckSumMatched();
}

BOOL CNmeaParser::ParseRMC()
{
    tagRecommendedMinimumData& r = m_RecommendedMinimumData;
    memset(&r, 0, sizeof(r));
    // Each field copied up to its cap (the buffer size given is cap + 1).
    char one[2];
    const char* p = m_lpFields;
    p = GetSegment(p, r.szUTCTime, 11);
    p = GetSegment(p, one, sizeof(one));
    r.Status = one[0];
    // Stops here for a void fix: the rest is left unread, bVerifyPass stays FALSE from the memset
    // and the record keeps only time and status.
    if (r.Status != 'A') {
        return FALSE;
    }
    p = GetSegment(p, r.szLatitude, 13);
    p = GetSegment(p, one, sizeof(one));
    r.NSIndicator = one[0];
    p = GetSegment(p, r.szLongitude, 13);
    p = GetSegment(p, one, sizeof(one));
    r.WEIndicator = one[0];
    p = GetSegment(p, r.szSpeed, 9);
    p = GetSegment(p, r.szTrackAngle, 9);
    p = GetSegment(p, r.szDate, 8);
    p = GetSegment(p, r.szMagneticVariation, 9);
    p = GetSegment(p, one, sizeof(one));
    r.MagneticIndicator = one[0];
    SkipRest(p);  // mode, navigation status
    r.bVerifyPass = CheckSumMatched();
    return r.bVerifyPass;
}

void CNmeaParser::ParseGSV()
{
    tagSatellitesInView& v = m_SatellitesInView;
    memset(&v, 0, sizeof(v));
    const char* p = GetSegments(m_lpFields, v.Msgs, v.MsgNo, v.Satellites);
    // Once the fields run out p is null, and each remaining satellite entry is set to empty
    // strings.
    for (tagSatelliteInfo& s : v.SatellitesInfo) {
        p = GetSegments(p, s.SatelliteID, s.Elevation, s.Azinmuth, s.SNR);
    }
    SkipRest(p);
    v.bVerifyPass = CheckSumMatched();
}
