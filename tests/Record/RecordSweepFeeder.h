#ifndef TESTS_RECORD_RECORDSWEEPFEEDER_H
#define TESTS_RECORD_RECORDSWEEPFEEDER_H

// Feeds a recording engine as the capture thread does, one second at a
// time on a test clock, with video frames that can be told apart in the
// files: every frame's slice is unique and its bytes name the frame. With
// the codecs (host) the pictures are libx264's of a pattern carrying the
// frame number as a barcode and the sound is fdk-aac's; without them the
// slices are made up around the frame number and the ADTS frames too.
// A JPEG goes with the first frame of every second.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/MediaTypes.h"
#include "Record/Record.h"
#ifdef DASHCAM_HAVE_CODECS
#include "Platform/host/media/codec/X264Encoder.h"
#include "support/MediaFixture.h"
#endif

inline std::atomic<uint64_t> g_SweepClockUs{0};

inline uint64_t XSweepClock()
{
    return g_SweepClockUs.load();
}

class CSweepFeeder {
public:
    static constexpr uint64_t kWallStartUs = 1704443400ULL * 1000000ULL;  // 2024-01-05 08:30:00 UTC
    static constexpr uint64_t kClockStartUs = 5000000000ULL;

    CSweepFeeder(CRecord& record, int fps, unsigned width, unsigned height)
        : m_Record(record), m_nWidth(width), m_nHeight(height)
    {
        memset(&m_Jpeg, 0, sizeof(m_Jpeg));
        m_Jpeg.enc = PT_JPEG;
        m_Jpeg.res = PIC_QCIF;
        m_Jpeg.fps = 1;
        m_Jpeg.channel_id = 3;
        m_Jpeg.av_type = AVDATA_TYPE_IMAGE;
        m_Jpeg.width = 176;
        m_Jpeg.height = 120;
        memset(&m_Audio, 0, sizeof(m_Audio));
        m_Audio.enc = PT_AAC;
        m_Audio.channel_id = 4;
        m_Audio.av_type = AVDATA_TYPE_AUDIO;
        g_SweepClockUs = kClockStartUs;
        m_Record.SetPacketClock(XSweepClock);
#ifdef DASHCAM_HAVE_CODECS
        CFixtureAACEncoder aac;
        for (int i = 0; aac.IsOpen() && i < 64; ++i) {
            std::vector<uint8_t> a;
            if (aac.EncodeFrame(&a)) {
                m_AudioPool.push_back(a);
            }
        }
        m_bOk = m_AudioPool.size() == 64;
#else
        std::vector<uint8_t> a = {0xFF, 0xF1, 0x58, 0x40, 0x02, 0x1F, 0xFC};  // frame length 16
        a.resize(16, 0x21);
        m_AudioPool.push_back(a);
#endif
        SetRate(fps);
    }

    bool Ok() const { return m_bOk; }
    bool RealCodecs() const
    {
#ifdef DASHCAM_HAVE_CODECS
        return true;
#else
        return false;
#endif
    }
    // The encoder's rate (a GOP of one second) from now on: a new encoder,
    // as capture makes one at a switch.
    void SetRate(int fps)
    {
        memset(&m_Video, 0, sizeof(m_Video));
        m_Video.enc = PT_H264;
        m_Video.res = PIC_HD1080;
        m_Video.gop = static_cast<uint32_t>(fps);
        m_Video.fps = static_cast<uint32_t>(fps);
        m_Video.vi_fps = static_cast<uint32_t>(fps);
        m_Video.av_type = AVDATA_TYPE_VIDEO;
        m_Video.width = m_nWidth;
        m_Video.height = m_nHeight;
        m_nFps = fps;
#ifdef DASHCAM_HAVE_CODECS
        tagX264Config x;
        x.width = static_cast<int>(m_nWidth);
        x.height = static_cast<int>(m_nHeight);
        x.fps = fps;
        x.gop = fps;
        x.bitrateKbps = 64;
        x.bOwnGop = TRUE;
        m_lpEncoder.reset(new CX264Encoder(x));
        m_bOk = m_bOk && m_lpEncoder->IsOpen();
#endif
    }
    // Called before each frame with the frames fed so far.
    void SetFrameHook(std::function<void(int64_t)> hook) { m_Hook = std::move(hook); }

    // One second: the rate's frames with their sound and a JPEG.
    void FeedSecond()
    {
        for (int i = 0; i < m_nFps && m_bOk; ++i) {
            FeedFrame(i);
        }
        m_nSecondUs += 1000000ULL;
        g_SweepClockUs = kClockStartUs + m_nSecondUs;
    }

    int64_t FramesFed() const { return m_nFrame; }
    int Fps() const { return m_nFps; }
    // The frame whose unit (a sample without its length prefix) this is; -1 none.
    int64_t FrameOf(const std::string& unit) const
    {
        const auto it = m_Frames.find(unit);
        return it == m_Frames.end() ? -1 : it->second;
    }
    // Test-clock time of a frame's arrival, microseconds from the start.
    uint64_t FrameTimeUs(int64_t frame) const { return m_FrameUs[static_cast<size_t>(frame)]; }

private:
    static std::vector<uint8_t> Unit(const std::vector<uint8_t>& head, uint32_t frame, size_t body)
    {
        std::vector<uint8_t> u = {0, 0, 0, 1};
        u.insert(u.end(), head.begin(), head.end());
        for (int s = 24; s >= 0; s -= 8) {
            u.push_back(static_cast<uint8_t>(frame >> s));
        }
        for (size_t i = 0; i < body; ++i) {
            u.push_back(static_cast<uint8_t>(0x30 + (frame + i * 7) % 64));
        }
        return u;
    }

    // The packs of frame `f`, SPS and PPS before an IDR.
    bool Encode(int64_t f, bool idr, std::vector<std::vector<uint8_t>>& packs)
    {
#ifdef DASHCAM_HAVE_CODECS
        CX264Encoder& enc = *m_lpEncoder;
        const int w = static_cast<int>(m_nWidth);
        const int h = static_cast<int>(m_nHeight);
        // A gradient moving right, with the frame number as 32 cells across the top.
        for (int row = 0; row < h; ++row) {
            uint8_t* line = enc.Plane(0) + row * enc.Stride(0);
            for (int col = 0; col < w; ++col) {
                const int cell = col * 32 / w;
                const bool bar = row < h / 8;
                line[col] = bar ? static_cast<uint8_t>(((f >> (31 - cell)) & 1) ? 235 : 16)
                                : static_cast<uint8_t>((col + 3 * f + row) & 0xFF);
            }
        }
        for (int plane = 1; plane < 3; ++plane) {
            for (int row = 0; row < h / 2; ++row) {
                memset(enc.Plane(plane) + row * enc.Stride(plane), 128, static_cast<size_t>(w / 2));
            }
        }
        BOOL made = FALSE;
        return enc.Encode(idr ? TRUE : FALSE, &packs, &made) && (made != FALSE) == idr;
#else
        const uint32_t n = static_cast<uint32_t>(f);
        if (idr) {
            packs.push_back({0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0x8C, 0x8D, 0x40, 0x50});
            packs.push_back({0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80});
            packs.push_back(Unit({0x65, 0x88, 0x84}, n, 1500));
        } else {
            packs.push_back(Unit({0x41, 0x9A}, n, 400));
        }
        return true;
#endif
    }

    // Frame `i` of the second.
    void FeedFrame(int i)
    {
        const int64_t f = m_nFrame;
        if (m_Hook) {
            m_Hook(f);
        }
        const uint64_t period = 1000000ULL / static_cast<uint64_t>(m_nFps);
        const uint64_t t = m_nSecondUs + period * static_cast<uint64_t>(i);
        g_SweepClockUs = kClockStartUs + t;
        m_FrameUs.push_back(t);
        const bool idr = i == 0;
        std::vector<std::vector<uint8_t>> packs;
        if (!Encode(f, idr, packs)) {
            m_bOk = false;
            return;
        }
        std::vector<VENC_PACK_S> p(packs.size());
        for (size_t i = 0; i < packs.size(); ++i) {
            memset(&p[i], 0, sizeof(p[i]));
            p[i].pu8Addr = packs[i].data();
            p[i].u32Len = static_cast<uint32_t>(packs[i].size());
            p[i].u64PTS = kWallStartUs + t;
            p[i].bFrameEnd = i + 1 == packs.size();
            const int type = packs[i].size() > 4 ? packs[i][4] & 0x1F : 0;
            if (type == 1 || type == 5) {
                const std::string unit(packs[i].begin() + 4, packs[i].end());
                if (!m_Frames.emplace(unit, f).second) {
                    m_bOk = false;  // two frames alike: they could not be told apart
                }
            }
        }
        VENC_STREAM_S s;
        s.pstPack = p.data();
        s.u32PackCount = static_cast<uint32_t>(p.size());
        s.u32Seq = static_cast<uint32_t>(f + 1);
        m_Record.IncommingPacket(&s, &m_Video);
        if (i == 0) {
            std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xE0};
            for (int i = 0; i < 200; ++i) {
                j.push_back(static_cast<uint8_t>(f + i));
            }
            j.push_back(0xFF);
            j.push_back(0xD9);
            VENC_PACK_S jp;
            memset(&jp, 0, sizeof(jp));
            jp.pu8Addr = j.data();
            jp.u32Len = static_cast<uint32_t>(j.size());
            jp.u64PTS = kWallStartUs + t;
            VENC_STREAM_S js;
            js.pstPack = &jp;
            js.u32PackCount = 1;
            js.u32Seq = static_cast<uint32_t>(m_nSecondUs / 1000000ULL + 1);
            m_Record.IncommingPacket(&js, &m_Jpeg);
        }
        // AAC frames of 1024 samples at 8000 Hz up to the next video frame.
        const uint64_t next = t + period;
        while (m_nAudio * 128000ULL < next) {
            std::vector<uint8_t> a = m_AudioPool[static_cast<size_t>(m_nAudio % m_AudioPool.size())];
            AUDIO_STREAM_S as;
            memset(&as, 0, sizeof(as));
            as.pStream = a.data();
            as.u32Len = static_cast<uint32_t>(a.size());
            as.u64TimeStamp = kWallStartUs + m_nAudio * 128000ULL;
            as.u32Seq = static_cast<uint32_t>(m_nAudio + 1);
            m_Record.IncommingPacket(&as, &m_Audio);
            ++m_nAudio;
        }
        ++m_nFrame;
    }

    CRecord& m_Record;
    unsigned m_nWidth;
    unsigned m_nHeight;
    int m_nFps = 0;
    bool m_bOk = true;
    int64_t m_nFrame = 0;
    uint64_t m_nAudio = 0;
    uint64_t m_nSecondUs = 0;
    std::vector<uint64_t> m_FrameUs;
    std::unordered_map<std::string, int64_t> m_Frames;
    std::vector<std::vector<uint8_t>> m_AudioPool;
    std::function<void(int64_t)> m_Hook;
    tagChannelConfig m_Video;
    tagChannelConfig m_Jpeg;
    tagChannelConfig m_Audio;
#ifdef DASHCAM_HAVE_CODECS
    std::unique_ptr<CX264Encoder> m_lpEncoder;
#endif
};

#endif
