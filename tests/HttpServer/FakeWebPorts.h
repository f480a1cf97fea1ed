/*
 * Replaces the camera's roles with recording fakes for the calls the HTTP tests check, and leaves
 * the rest to CCameraWebRoles. Side effects are appended as short tags to calls under lock, and
 * Count tallies them afterwards. Public fields set what the fakes answer. Encoder channel 1 is
 * modelled by a deque of frames plus one process-wide non-blocking pipe: Push adds a frame and
 * writes one byte, and VencReleaseStream pops a frame and reads one byte, so the descriptor polls
 * readable while frames wait. A frame must be fetched with VencGetStream before VencReleaseStream,
 * because the pack addresses point into the queued frame until it is popped.
 */
#ifndef TESTS_HTTPSERVER_FAKEWEBPORTS_H
#define TESTS_HTTPSERVER_FAKEWEBPORTS_H

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Periphery/SD/SDManager.h"
#include "tests/HttpServer/BuiltRecordLists.h"
#include "tests/HttpServer/CameraWebRoles.h"

// Recording fakes of what the bridges reach; the rest is the camera's.
class CFakeWebPorts : public CCameraWebRoles {
public:
    // Guards calls, frames and held. listBuilds and captures are changed without it.
    std::mutex lock;
    // Tags in call order, compared whole by Count, so "pause" and "pause-late" are counted
    // separately.
    std::vector<std::string> calls;
    // Lists: the text each builder writes (-1 when it does not fit).
    std::string commonList = "{\"common\":[]}";
    // Counts every GetCommonVideoFileAsJson call, including attempts that return -1, so a test
    // sees how many buffer sizes the list builder tried.
    int listBuilds = 0;
    int sdState = emSDState_Insert | emSDState_Mount;
    BOOL result = TRUE;  // what the BOOL methods answer
    int formatResult = 0;
    BOOL setEnvResult = TRUE;
    BOOL saveEnvResult = TRUE;
    std::string envValue = "v";
    // GetEnvValue copies envValue into the output even when this is false.
    bool envSet = true;
    BOOL captureResult = TRUE;
    std::string jpeg = std::string("\xff\xd8\xff\xd9", 4);
    // Counts every Capture call, failed ones too.
    int captures = 0;
    std::vector<std::string> shellLines;
    // Encoder channel 1: frames of packs.
    std::deque<std::vector<std::string>> frames;
    // Every fake reads the same static pipe. This is -1 if the pipe could not be created.
    int vencFd = XVencPipe()[0];

    // One pipe for every fake: the live descriptor is kept once fetched.
    static int* XVencPipe()
    {
        // Shared by all instances for the life of the process. A failed creation leaves the read
        // end below zero, so the next call tries again.
        static int s_Pipe[2] = {-1, -1};
        if (s_Pipe[0] < 0 && pipe2(s_Pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
            s_Pipe[0] = s_Pipe[1] = -1;
        }
        return s_Pipe;
    }
    CFakeWebPorts()
    {
        char b[64];
        // A pipe left by an earlier fake may still hold bytes for frames it never released.
        // Draining them makes readiness count only this fake's frames. The read end is
        // non-blocking, so the loop stops once the pipe is empty.
        while (read(XVencPipe()[0], b, sizeof(b)) > 0) {
        }
    }
    // A frame of channel 1; the descriptor is readable while frames wait.
    void Push(const std::vector<std::string>& frame)
    {
        std::lock_guard<std::mutex> g(lock);
        frames.push_back(frame);
        // One byte per frame keeps the count of unread bytes equal to the number of queued frames.
        const char b = 1;
        (void)!write(XVencPipe()[1], &b, 1);
    }
    size_t Waiting()
    {
        std::lock_guard<std::mutex> g(lock);
        return frames.size();
    }

    void Call(const std::string& what)
    {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back(what);
    }
    int Count(const std::string& what)
    {
        std::lock_guard<std::mutex> g(lock);
        int n = 0;
        for (const auto& c : calls) {
            n += c == what ? 1 : 0;
        }
        return n;
    }

    int GetCommonVideoFileAsJson(char* buf, int len) override
    {
        ++listBuilds;
        // Rejects a buffer that cannot hold the text and its terminator. The default 13-character
        // text needs len of 14 or more, so len 13 returns -1.
        if (static_cast<int>(commonList.size()) + 1 > len) {
            return -1;
        }
        memcpy(buf, commonList.c_str(), commonList.size() + 1);
        return static_cast<int>(commonList.size());
    }
    int GetAlarmVideoFileAsJSON(char* buf, int len) override
    {
        const std::string s = "{\"alarm\":[]}";
        // Unlike the common builder, this copies at most len bytes and still returns the full
        // length of 12. With len 5, five bytes are written and 12 is returned.
        memcpy(buf, s.c_str(), std::min<size_t>(s.size() + 1, static_cast<size_t>(len)));
        return static_cast<int>(s.size());
    }
    int GetAlarmImgFileAsJSON(char* buf, int len) override
    {
        const std::string s = "{\"image\":[]}";
        memcpy(buf, s.c_str(), std::min<size_t>(s.size() + 1, static_cast<size_t>(len)));
        return static_cast<int>(s.size());
    }
    // The lists through the builders above, as lists without a cache share them.
    emListBuild GetFileList(emRecFileType type, size_t largest, RecordListBytes& out) override
    {
        // Builds through the overrides above via *this, so the shared bytes come from these fake
        // texts and each buffer tried bumps listBuilds.
        return XBuildRecordList(*this, type, largest, out);
    }
    // The tag carries the name as given, so a test can check exactly which file a request asked to
    // delete.
    BOOL DeleteCommonVideoFile(const char* n) override { Call(std::string("delc ") + n); return result; }
    BOOL DeleteAlarmVideoFile(const char* n) override { Call(std::string("dela ") + n); return result; }
    BOOL DeleteAlarmImgFile(const char* n) override { Call(std::string("deli ") + n); return result; }
    BOOL CleanAllCommonVideoFile() override { Call("cleanc"); return result; }
    BOOL CleanAllAlarmVideoFile() override { Call("cleana"); return result; }
    BOOL CleanAllAlarmImgFile() override { Call("cleani"); return result; }
    BOOL SetFileSpaceQuotaOnSD(unsigned, unsigned, unsigned) override { Call("quota"); return result; }
    BOOL PauseAllRecord(BOOL, BOOL bImmediately) override
    {
        // Only the second flag is recorded. The flush flag is ignored.
        Call(bImmediately ? "pause" : "pause-late");
        return TRUE;
    }
    BOOL ResumeCommonRecord() override
    {
        Call("resume");
        return TRUE;
    }
    BOOL ForceRetest() override { return result; }
    BOOL ForceTestDone() override { return result; }
    BOOL SetEnv(const char*, const char* value) override
    {
        // A null value is recorded as a removal rather than a set.
        Call(value != nullptr ? "setenv" : "delenv");
        return setEnvResult;
    }
    BOOL SaveEnvData() override { Call("saveenv"); return saveEnvResult; }
    BOOL GetEnvValue(const char*, std::string& value) override
    {
        value = envValue;
        return envSet;
    }
    int GetSDState() override { return sdState; }
    // Fixed totals of 100 and 40 bytes, whatever result says.
    BOOL GetDiskSpaceInfo(uint64_t* total, uint64_t* freeBytes) override
    {
        *total = 100;
        *freeBytes = 40;
        return result;
    }
    int Format() override { Call("format"); return formatResult; }
    BOOL Capture(unsigned char* buf, unsigned* len) override
    {
        ++captures;
        // Fails when told to, or when the caller's capacity *len is smaller than the fake image.
        // *len is left as it was on failure.
        if (!captureResult || jpeg.size() > *len) {
            return FALSE;
        }
        memcpy(buf, jpeg.data(), jpeg.size());
        *len = static_cast<unsigned>(jpeg.size());
        return TRUE;
    }
    BOOL PauseSnapshot() override
    {
        Call("snap-pause");
        return TRUE;
    }
    BOOL ResumeSnapshot() override { Call("snap-resume"); return TRUE; }
    BOOL PauseCapture() override { Call("cap-pause"); return TRUE; }
    int32_t ResumeCapture() override { Call("cap-resume"); return 0; }
    BOOL SetDisplayGPSSpeedOSD(int) override { return result; }
    BOOL StartVO() override { return result; }
    int GetVEncFD(int chn) override { return chn == 1 ? vencFd : -1; }
    HI_S32 VencQuery(VENC_CHN chn, VENC_CHN_STAT_S* stat) override
    {
        std::lock_guard<std::mutex> g(lock);
        if (chn != 1) {
            return -1;
        }
        // Reports the pack count of the next frame, or 0 when none waits.
        stat->u32CurPacks = frames.empty() ? 0 : static_cast<HI_U32>(frames.front().size());
        return HI_SUCCESS;
    }
    HI_S32 VencGetStream(VENC_CHN, VENC_STREAM_S* stream, HI_S32) override
    {
        std::lock_guard<std::mutex> g(lock);
        // The caller's pack array must hold every pack of the front frame. Otherwise nothing is
        // consumed and -1 is returned.
        if (frames.empty() || stream->u32PackCount < frames.front().size()) {
            return -1;
        }
        std::vector<std::string>& f = frames.front();
        for (size_t i = 0; i < f.size(); ++i) {
            // The addresses point into the queued strings, so they stay valid until
            // VencReleaseStream pops the frame. Fetching again without releasing returns the same
            // frame and raises held again.
            stream->pstPack[i].pu8Addr = reinterpret_cast<uint8_t*>(&f[i][0]);
            stream->pstPack[i].u32Len = static_cast<uint32_t>(f[i].size());
        }
        stream->u32PackCount = static_cast<uint32_t>(f.size());
        ++held;
        return HI_SUCCESS;
    }
    HI_S32 VencReleaseStream(VENC_CHN, VENC_STREAM_S*) override
    {
        std::lock_guard<std::mutex> g(lock);
        // Pops the front frame with no check, so each release must follow a successful fetch. The
        // byte read afterwards keeps the pipe count matching the frames.
        frames.pop_front();
        --held;
        char b;
        (void)!read(XVencPipe()[0], &b, 1);
        return HI_SUCCESS;
    }
    int ExecCommand2(const char* cmd, std::vector<std::string>& lines) override
    {
        Call(std::string("sh ") + cmd);
        // The same prepared lines come back for any command. Only the command text is recorded.
        lines = shellLines;
        return 0;
    }
    void SyncFS() override { Call("sync"); }

    // Fetched frames not yet released, changed under lock.
    int held = 0;
};

// NAL units with 4-byte start codes.
inline std::string XNal(int header, size_t payload)
{
    // A four-byte start code, then header truncated to one byte, then payload filler bytes.
    // XNal(0x67, 3) is 8 bytes long.
    std::string s("\0\0\0\1", 4);
    s += static_cast<char>(header);
    s.append(payload, '\x42');
    return s;
}

#endif
