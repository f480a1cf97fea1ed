/*
 * Keeps, for each of the four encoder channels, a timestamp, speed and logo overlay, plus a model
 * overlay when the sources name a model, and keeps them drawn and placed. Init builds the objects
 * and regions, lays out channels 0 to 2 along the bottom centre and channel 3 stacked, then starts
 * the thread. ThreadProc starts the timestamp producer and turns its ticks and the GPS messages
 * into redraws and relayouts. Layout and drawing share the recursive m_OSDLock. CleanUp stops the
 * thread before destroying the regions.
 */
#include "OSD/OSDManager.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "Function/XLog.h"
#include "OSD/ImageOSD.h"
#include "OSD/TextOSD.h"
#include "OSD/TimestampProducer.h"
#include "Platform/MpiVenc.h"

namespace {

// Sizes for channels 0 to 3; channels 1 and 3 take the smaller text and logo.
const emOSDSize kTextSize[4] = {emOSDSize_Medium, emOSDSize_Small, emOSDSize_Medium, emOSDSize_Small};
const emOSDSize kLogoSize[4] = {emOSDSize_Big, emOSDSize_Medium, emOSDSize_Big, emOSDSize_Medium};

// Rounds down to a multiple of 16: 1000 gives 992.
unsigned Down16(unsigned v)
{
    return v & ~15u;
}

// Rounds up to a multiple of 16: 1000 gives 1008, and 992 stays 992.
unsigned Up16(unsigned v)
{
    return (v + 15) & ~15u;
}

// The overlay is on a channel (and so can be moved).
BOOL Attached(const COSD* o)
{
    return o != nullptr && o->GetHandle() >= 0 && o->GetBoundChannel() >= 0;
}

// Widens a narrow text byte by byte; at most 64 characters.
int Widen(const char* s, uint16_t* out)
{
    // Each byte becomes one character, so a multi-byte UTF-8 sequence gives several; out must hold
    // kMaxChars entries and gets no terminator.
    int n = 0;
    for (; s[n] != '\0' && n < CTextOSD::kMaxChars; ++n) {
        out[n] = static_cast<unsigned char>(s[n]);
    }
    return n;
}

}  // namespace

// The cached speed starts at 999999, so the first speed of any other value is drawn.
COSDManager::COSDManager()
    : CThread(FALSE, 32, 0),
      m_forceshowspeed(0),
      m_CurOSDSpeed(999999),
      m_bShowSpeedOSD(0),
      m_bGPSModuleActive(0),
      m_lpSources(nullptr),
      m_lpSettings(nullptr)
{
    for (int i = 0; i < 4; ++i) {
        m_TimestampOSD[i] = nullptr;
        m_Speed[i] = nullptr;
        m_LogoOSD[i] = nullptr;
        m_ModelOSD[i] = nullptr;
    }
}

COSDManager::~COSDManager()
{
    // The thread goes first so that no message draws into an overlay being deleted.
    DestroyThread(TRUE);
    DeleteOverlays();
}

void COSDManager::DeleteOverlays()
{
    for (int i = 0; i < 4; ++i) {
        delete m_TimestampOSD[i];
        delete m_Speed[i];
        delete m_LogoOSD[i];
        delete m_ModelOSD[i];
        m_TimestampOSD[i] = nullptr;
        m_Speed[i] = nullptr;
        m_LogoOSD[i] = nullptr;
        m_ModelOSD[i] = nullptr;
    }
}

BOOL COSDManager::GetChannelResolution(int chn, unsigned& width, unsigned& height)
{
    // Zeroed first, so a channel outside 0 to 3 or a failed encoder query leaves 0 by 0.
    width = 0;
    height = 0;
    if (chn < 0 || chn > 3) {
        return FALSE;
    }
    if (m_lpSources != nullptr) {
        return m_lpSources->GetChannelResolution(chn, width, height);
    }
    return XEncoderChannelSize(chn, width, height);
}

// When the query fails, both outputs are left as they were.
BOOL XEncoderChannelSize(int chn, unsigned& width, unsigned& height)
{
    VENC_CHN_ATTR_S attr;
    if (HI_MPI_VENC_GetChnAttr(chn, &attr) != HI_SUCCESS) {
        return FALSE;
    }
    if (attr.stVeAttr.enType == PT_H264) {
        width = attr.stVeAttr.stAttrH264e.u32PicWidth;
        height = attr.stVeAttr.stAttrH264e.u32PicHeight;
    } else {
        width = attr.stVeAttr.stAttrJpeg.u32PicWidth;
        height = attr.stVeAttr.stAttrJpeg.u32PicHeight;
    }
    return TRUE;
}

BOOL COSDManager::Init()
{
    CleanUp();  // an earlier run's thread and regions, outside the lock the thread takes
    std::lock_guard<std::recursive_mutex> lock(m_OSDLock);
    DeleteOverlays();
    for (int i = 0; i < 4; ++i) {
        m_TimestampOSD[i] = new (std::nothrow) CTextOSD(kTextSize[i], emTextOSDType_Timestamp);
        m_Speed[i] = new (std::nothrow) CTextOSD(kTextSize[i], emTextOSDType_GPSSpeed);
        m_LogoOSD[i] = new (std::nothrow) CImageOSD(kLogoSize[i], emImageOSDType_Logo);
        // Any allocation failure frees everything made so far, and Init fails.
        if (m_TimestampOSD[i] == nullptr || m_Speed[i] == nullptr || m_LogoOSD[i] == nullptr) {
            DeleteOverlays();
            return FALSE;
        }
    }

    // the model, at most 31 characters whatever the boot environment holds
    char model[32] = {0};
    uint16_t modelText[CTextOSD::kMaxChars];
    int modelChars = 0;
    if (m_lpSources != nullptr && m_lpSources->GetModelString(model, sizeof(model))) {
        printf("MODEL = %s\n", model);
        modelChars = Widen(model, modelText);
        for (int i = 0; i < 4; ++i) {
            CTextOSD* m = new (std::nothrow) CTextOSD(kTextSize[i], emTextOSDType_Model);
            if (m == nullptr) {
                DeleteOverlays();
                return FALSE;
            }
            m_ModelOSD[i] = m;
            if (m->LoadImageDataBase()) {
                // The region is as wide as the widest glyph times the count: a 12-pixel widest
                // glyph and 8 characters give 96.
                m->SetWidth(m->GetOSDCharMaxWidth(modelText, modelChars) * static_cast<unsigned>(modelChars));
            }
            if (m->GetWidth() == 0) {
                // no glyph of the model in the set: no region can hold it
                for (COSD*& o : m_ModelOSD) {
                    delete o;
                    o = nullptr;
                }
                modelChars = 0;
                break;
            }
        }
    }
    const BOOL bModel = m_ModelOSD[0] != nullptr;

    BOOL ok = TRUE;
    // CreateRgn numbers 0 to 3 are the timestamps, 4 to 7 the speeds, 8 to 11 the logos and 12 to
    // 15 the models, one per channel; each loop stops at the first failure.
    for (int i = 0; i < 4 && ok; ++i) {
        ok = m_TimestampOSD[i]->CreateRgn(static_cast<unsigned>(i));
    }
    for (int i = 0; i < 4 && ok; ++i) {
        ok = m_Speed[i]->CreateRgn(static_cast<unsigned>(4 + i));
    }
    for (int i = 0; i < 4 && ok; ++i) {
        ok = m_LogoOSD[i]->CreateRgn(static_cast<unsigned>(8 + i));
    }
    for (int i = 0; i < 4 && ok && bModel; ++i) {
        ok = m_ModelOSD[i]->CreateRgn(static_cast<unsigned>(12 + i));
    }
    if (!ok) {
        XERROR("INIT OSD ERROR.\n");
        // CleanUp destroys whatever regions were made; the objects stay until the next Init or the
        // destructor.
        CleanUp();
        return FALSE;
    }

    // On channels 0 to 2 the model and timestamp are centred as one group on the bottom row. With
    // W 1920 and H 1080, a 96-wide model and a 320-wide, 32-high timestamp give a total of 416, so
    // x is 752 and y is 1040, and the timestamp lands at 848.
    for (int chn = 0; chn < 3; ++chn) {
        unsigned W = 0;
        unsigned H = 0;
        GetChannelResolution(chn, W, H);
        COSD* ts = m_TimestampOSD[chn];
        COSD* mo = m_ModelOSD[chn];
        unsigned total = ts->GetWidth();
        unsigned tallest = ts->GetHeight();
        if (mo != nullptr) {
            total += mo->GetWidth();
            tallest = mo->GetHeight() > tallest ? mo->GetHeight() : tallest;
        }
        // a group larger than the channel starts at its edge
        unsigned x = total < W ? Down16((W - total) / 2) : 0;
        const unsigned y = tallest < H ? Down16(H - tallest) : 0;
        if (mo != nullptr) {
            mo->AttchToChannel(chn, static_cast<int>(x), static_cast<int>(y), 0, 0, 128, 1);
            mo->ShowString(modelText, modelChars);
            x += mo->GetWidth();
        }
        x = Up16(x);
        ts->AttchToChannel(chn, static_cast<int>(x), static_cast<int>(y), 0, 3, 128, 1);
        // The speed overlay starts at (0, 64) and is placed by LayoutOSD once it should show.
        m_Speed[chn]->AttchToChannel(chn, 0, 64, 0, 4, 128, 0);
        m_LogoOSD[chn]->AttchToChannel(chn, chn == 1 ? 24 : 48, chn == 1 ? 16 : 32, 0, 0, 128, 1);
        m_LogoOSD[chn]->ShowLogo();
    }
    // the thumbnail channel: all hidden, the model not attached
    m_LogoOSD[3]->AttchToChannel(3, 0, 0, 0, 0, 128, 0);
    m_LogoOSD[3]->ShowLogo();
    // On channel 3 the timestamp sits below the logo, at the logo's height rounded up: a height of
    // 40 gives 48.
    const unsigned y1 = Up16(m_LogoOSD[3]->GetHeight());
    m_TimestampOSD[3]->AttchToChannel(3, 0, static_cast<int>(y1), 0, 3, 128, 0);
    const unsigned y2 = y1 + (y1 + Up16(m_TimestampOSD[3]->GetHeight()));
    m_Speed[3]->AttchToChannel(3, 0, static_cast<int>(y2), 0, 4, 128, 0);

    // The speed shows unless settings exist and funcset/enablegpsspeedosd is 0.
    m_bShowSpeedOSD =
        m_lpSettings == nullptr || m_lpSettings->GetInt("funcset", "enablegpsspeedosd", 1) != 0 ? 1 : 0;
    return CreateThread(0);
}

BOOL COSDManager::CleanUp()
{
    // the thread (and its producer) first: a tick must not draw into freed bitmaps
    DestroyThread(TRUE);
    std::lock_guard<std::recursive_mutex> lock(m_OSDLock);
    for (int i = 0; i < 4; ++i) {
        COSD* all[4] = {m_TimestampOSD[i], m_Speed[i], m_LogoOSD[i], m_ModelOSD[i]};
        for (COSD* o : all) {
            if (o != nullptr) {
                o->DestroyRgn();
            }
        }
    }
    return TRUE;
}

BOOL COSDManager::LayoutOSD()
{
    // The speed overlay takes part only while the GPS module is active and speed display is on.
    return LayoutOSD(m_bGPSModuleActive && m_bShowSpeedOSD);
}

BOOL COSDManager::LayoutOSD(int bHasSpeedOSD)
{
    std::lock_guard<std::recursive_mutex> lock(m_OSDLock);
    BOOL ok = TRUE;
    // Only overlays attached to a channel take part; a failure on one channel makes the result
    // FALSE, but the other channels are still placed.
    for (int chn = 0; chn < 4; ++chn) {
        COSD* mo = Attached(m_ModelOSD[chn]) ? m_ModelOSD[chn] : nullptr;
        COSD* ts = Attached(m_TimestampOSD[chn]) ? m_TimestampOSD[chn] : nullptr;
        COSD* sp = Attached(m_Speed[chn]) ? m_Speed[chn] : nullptr;
        unsigned total = 0;
        unsigned tallest = 0;
        for (COSD* o : {mo, ts, bHasSpeedOSD ? sp : nullptr}) {
            if (o != nullptr) {
                total += o->GetWidth();
                tallest = o->GetHeight() > tallest ? o->GetHeight() : tallest;
            }
        }
        if (!bHasSpeedOSD && sp != nullptr && !sp->EnableDisplay(0)) {
            ok = FALSE;
        }
        unsigned x = 0;
        unsigned y = 0;
        // Channels 0 to 2 centre the row at the bottom. Channel 3 stacks from (0, 0), each overlay
        // moving y down by its height rounded down to 16.
        if (chn < 3) {
            unsigned W = 0;
            unsigned H = 0;
            GetChannelResolution(chn, W, H);
            x = total < W ? Down16((W - total) / 2) : 0;
            y = tallest < H ? Down16(H - tallest) : 0;
        }
        if (mo != nullptr) {
            if (!mo->SetPostion(x, y)) {
                ok = FALSE;
            }
            if (chn == 3) {
                y += Down16(mo->GetHeight());
            } else {
                x += mo->GetWidth();
            }
        }
        x = Up16(x);
        if (ts != nullptr && !ts->SetPostion(x, y)) {
            ok = FALSE;
        }
        // With W 1280 and widths 96, 320 and 128 the row is 544 wide: the model goes at 368, the
        // timestamp at 464 and the speed at 784.
        if (bHasSpeedOSD && sp != nullptr) {
            if (ts != nullptr) {
                if (chn == 3) {
                    y += Down16(ts->GetHeight());
                } else {
                    x += ts->GetWidth();
                }
            }
            x = Up16(x);
            if (!sp->SetPostion(x, y) || !sp->EnableDisplay(1)) {
                ok = FALSE;
            }
        }
    }
    return ok;
}

BOOL COSDManager::SetDisplayGPSSpeedOSD(int bDisplay)
{
    // Only a change is posted; the thread stores it and lays out again, so m_bShowSpeedOSD changes
    // only when the message is handled. The answer is TRUE in every case.
    if (bDisplay != m_bShowSpeedOSD) {
        SendMsg(XM_DISPLAY_GPS_SPEED_OSD, static_cast<unsigned>(bDisplay), 0, MSG_PRIORITY_NORMAL);
    }
    return TRUE;
}

BOOL COSDManager::DrawText(COSD* const osd[4], const char* text)
{
    uint16_t wide[CTextOSD::kMaxChars];
    // The text is widened outside the lock. Only channels 0 to 2 are drawn; a missing or failed
    // one makes the result FALSE without stopping the rest.
    const int n = Widen(text, wide);
    std::lock_guard<std::recursive_mutex> lock(m_OSDLock);
    BOOL ok = TRUE;
    for (int chn = 0; chn < 3; ++chn) {
        if (osd[chn] == nullptr || !osd[chn]->ShowString(wide, n)) {
            ok = FALSE;
        }
    }
    return ok;
}

BOOL COSDManager::ShowTimestamp()
{
    const time_t now = time(nullptr);
    struct tm t;
    // The time shown is UTC, written as year-month-day hours:minutes:seconds.
    if (gmtime_r(&now, &t) == nullptr) {
        return FALSE;
    }
    char text[64];
    snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec);
    return DrawText(m_TimestampOSD, text);
}

BOOL COSDManager::ShowTimestamp(const tagRECTIME* rec)
{
    if (rec == nullptr) {
        return FALSE;
    }
    char text[64];
    // The packed time holds the year counted from 2000.
    snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u", rec->year() + 2000, rec->month(), rec->day(),
             rec->hour(), rec->minute(), rec->second());
    return DrawText(m_TimestampOSD, text);
}

BOOL COSDManager::ShowSpeed(unsigned speed, int forceshow)
{
    std::lock_guard<std::recursive_mutex> lock(m_OSDLock);
    if (speed == m_CurOSDSpeed && !forceshow) {
        return TRUE;
    }
    char text[32];
    // Any value above 999, not only the no-speed marker, shows a dash.
    if (speed > 999) {  // 0xFFFFFFFF: no speed
        snprintf(text, sizeof(text), "- km/h");
    } else {
        snprintf(text, sizeof(text), "%u km/h", speed);
    }
    const BOOL ok = DrawText(m_Speed, text);
    // The cache is updated even when drawing failed, so a failed value is not retried until it
    // changes or is forced.
    m_CurOSDSpeed = speed;
    return ok;
}

BOOL COSDManager::UpdateOSD(int type, unsigned, unsigned lpa)
{
    // wpa is unused: type 0 draws the current time, and type 1 draws the speed in lpa without
    // forcing.
    switch (type) {
    case 0:
        return ShowTimestamp();
    case 1:
        return ShowSpeed(lpa, 0);
    default:
        return FALSE;
    }
}

BOOL COSDManager::GetOSDPostion(int chn, const COSD* osd, unsigned supportWidth, emAlignType align, unsigned& x,
                                unsigned& y)
{
    unsigned W = 0;
    unsigned H = 0;
    if (osd == nullptr || !GetChannelResolution(chn, W, H)) {
        return FALSE;
    }
    // The overlay size is clamped to the channel; a supportWidth of 0, or one wider than the
    // overlay, means the overlay's width.
    const unsigned w = osd->GetWidth() < W ? osd->GetWidth() : W;
    const unsigned h = osd->GetHeight() < H ? osd->GetHeight() : H;
    if (supportWidth == 0 || supportWidth > w) {
        supportWidth = w;
    }
    y = H < h ? 0 : Down16(H - h);
    // With W 1280 and supportWidth 300, centre gives x 480 and right gives 976; left is a fixed
    // 16.
    switch (align) {
    case emAlign_Center:
        x = Down16((W - supportWidth) / 2);
        return TRUE;
    case emAlign_Right:
        x = W > supportWidth ? Down16(W - supportWidth - 1) : 0;
        return TRUE;
    case emAlign_Left:
        x = 16;
        return TRUE;
    default:
        return FALSE;
    }
}

void COSDManager::ThreadProc()
{
    CTimestampProducer* producer = CTimestampProducer::instance();
    // The producer is aimed at this object and started here, and it is stopped and unaimed after
    // the loop, so it runs only while this thread does.
    producer->SetTarget(this);
    producer->CreateThread(0);
    XMSG msg;
    while (m_bLoop) {
        if (!RecvMsg(&msg, TRUE)) {
            fprintf(stderr, "COSDManager thread RecvMsg() error.quiting thread...\n");
            break;
        }
        if (msg.msg == XM_QUIT) {
            break;
        }
        switch (msg.msg) {
        case XM_GPS_SPEED:
            if (m_bShowSpeedOSD) {
                // The force flag is read once; it is cleared only when this message used it, and
                // only while the speed shows.
                const BOOL force = m_forceshowspeed;
                ShowSpeed(msg.lpa, force);
                if (force) {
                    m_forceshowspeed = 0;
                }
            }
            break;
        case XM_GPS_MODULE_ACTIVE:
            // The flag is only stored; the layout follows on the next display change or
            // LayoutOSD() call.
            m_bGPSModuleActive = msg.wpa != 0 ? 1 : 0;
            break;
        case XM_DISPLAY_GPS_SPEED_OSD:
            m_bShowSpeedOSD = msg.wpa != 0 ? 1 : 0;
            LayoutOSD(m_bGPSModuleActive && m_bShowSpeedOSD);
            break;
        case XM_UPDATE_TIMESTAMP:
            ShowTimestamp();
            break;
        case XM_UPDATE_TIMESTAMP2: {
            tagRECTIME rec;
            rec.value = msg.lpa;
            ShowTimestamp(&rec);
            break;
        }
        default:
            break;
        }
    }
    producer->DestroyThread(TRUE);
    producer->SetTarget(nullptr);
    printf("COSDManager thread quiting...\n");
}
