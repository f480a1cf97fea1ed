/*
 * Runs the commands that the phone app sends over the TCP link, by looking each frame's command up
 * in the s_Commands table and calling the member handler that row names. command_handler keeps the
 * shared rules: a row's size is the least parameter length, and single-byte parameters are
 * range-checked against lo and hi before the handler runs. It also turns a handler's result into a
 * reply whose command is the request plus one. Card formatting and bulk deletes run on one worker
 * thread per kind, and each worker's reply is queued through SendFrameFor. SendFrameFor stamps the
 * reply with the connection generation read when the work began, so a phone that has since gone
 * never gets it. Settings go to the "funcset" section of the settings store through Store, and the
 * access-auth handlers share the client MAC in m_Connect under m_Lock.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "Alarm/AlarmTypes.h"
#include "Function/ByteOrder.h"
#include "Function/SystemTime.h"
#include "Function/XLog.h"
#include "PlayAudio/PcmIndex.h"
#include "TCPComm/AccessAuth.h"
#include "TCPComm/TCPComm.h"
#include "TCPComm/TcpClock.h"

namespace {

// GPIO line that OnLedStop writes 1 to when a download ends.
const int kDownloadLedGpio = 67;
// Longest file name, in bytes, that OnDeleteFile accepts; its buffer holds one byte more for the
// terminator.
const size_t kNameMax = 255;

bool XIsLeap(int year)
{
    // Gregorian rule: 2000 is leap (divisible by 400) and 2004 is leap, while years such as 2100
    // are not (they are outside the accepted range anyway).
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Years past 2063 do not fit the card's packed file times.
bool XValidDateTime(int year, int month, int day, int hour, int minute, int second)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 2000 || year > 2063 || month < 1 || month > 12) {
        return false;
    }
    const int days = kDays[month - 1] + (month == 2 && XIsLeap(year) ? 1 : 0);
    return day >= 1 && day <= days && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 &&
           second >= 0 && second < 60;
}

}  // namespace

// clang-format off
const CTCPComm::tagAppCommand CTCPComm::s_Commands[] = {
    // cmd                            printed                                  size lo  hi   key                          replies run
    {CMD_HEARTBEAT,                   nullptr,                                    0, 0, -1, nullptr,                     false, &CTCPComm::OnHeartbeat},
    {CMD_DISCONNECT_BY_CLIENT,        "receive cmd CMD_DISCONNECT_BY_CLIENT",     0, 0, -1, nullptr,                     false, &CTCPComm::OnBye},
    {CMD_AUTH_REQUEST,                nullptr,                                    0, 0, -1, nullptr,                     false, &CTCPComm::OnAuthRequest},
    {CMD_AUTH_DRAW_CODE,              nullptr,                                    0, 0, -1, nullptr,                     false, &CTCPComm::OnAuthDrawCode},
    {CMD_AUTH_CODE,                   nullptr,                                    0, 0, -1, nullptr,                     false, &CTCPComm::OnAuthCode},
    {CMD_STOP_RECORD,                 "receive cmd:  CMD_STOP_RECORD",            0, 0, -1, nullptr,                     false, &CTCPComm::OnStopRecord},
    {CMD_RESUME_RECORD,               "receive cmd:  CMD_RESUME_RECORD",          0, 0, -1, nullptr,                     false, &CTCPComm::OnResumeRecord},
    {CMD_CARCAM_SHAPSHOT,             "command_handler, CMD_CARCAM_SHAPSHOT",     0, 0, -1, nullptr,                     false, &CTCPComm::OnSnapshot},
    {CMD_LED_START_FLASH,             "APP download file, led start flash",      0, 0, -1, nullptr,                     false, &CTCPComm::OnLedStart},
    {CMD_LED_STOP_FLASH,              "APP end download file, led stop flash",   0, 0, -1, nullptr,                     false, &CTCPComm::OnLedStop},
    {CMD_SYSTEMTIME_SEND_TO_SYS,      "command_handler, CMD_SYSTEMTIME_SEND_TO_SYS", 7, 0, -1, nullptr,                  true,  &CTCPComm::OnSetTime},
    {CMD_DELETE_ALARM_IMG_FILE,       nullptr,                                    1, 0, -1, nullptr,                     true,  &CTCPComm::OnDeleteFile},
    {CMD_DELETE_ALARM_VIDEO_FILE,     nullptr,                                    1, 0, -1, nullptr,                     true,  &CTCPComm::OnDeleteFile},
    {CMD_DELETE_COMMON_VIDEO_FILE,    nullptr,                                    1, 0, -1, nullptr,                     true,  &CTCPComm::OnDeleteFile},
    {CMD_GET_SD_INFO,                 "CMD_GET_SD_INFO",                          0, 0, -1, nullptr,                     true,  &CTCPComm::OnSdInfo},
    {CMD_GET_FILE_INFO,               "CMD_GET_FILE_INFO",                        0, 0, -1, nullptr,                     true,  &CTCPComm::OnFileInfo},
    {CMD_GET_FILE_SPACE_QUOTA,        "CMD_GET_FILE_SPACE_QUOTAR",                0, 0, -1, nullptr,                     true,  &CTCPComm::OnGetQuota},
    {CMD_SET_FILE_SPACE_QUOTA,        nullptr,                                    3, 0, -1, nullptr,                     true,  &CTCPComm::OnSetQuota},
    {CMD_FORMAT_SD_CARD,              "CMD_FORMAT_SD_CARD",                       0, 0, -1, nullptr,                     true,  &CTCPComm::OnCardWork},
    {CMD_DELETE_ALL_ALARM_IMG_FILE,   "CMD_DELETE_ALL_ALARM_IMG_FILE ",           0, 0, -1, nullptr,                     true,  &CTCPComm::OnCardWork},
    {CMD_DELETE_ALL_ALARM_VIDEO_FILE, "CMD_DELETE_ALL_ALARM_VIDEO_FILE",          0, 0, -1, nullptr,                     true,  &CTCPComm::OnCardWork},
    {CMD_DELETE_ALL_COMMON_VIDEO_FILE, "CMD_DELETE_ALL_COMMON_VIDEO_FILE",        0, 0, -1, nullptr,                     true,  &CTCPComm::OnCardWork},
    {CMD_SETFUNC_CONNECT_AUTH,        nullptr,                                    1, 0, 1,  "connectauth",               true,  &CTCPComm::OnSetting},
    {CMD_SETFUNC_PLAY_VOLUME,         nullptr,                                    1, 0, 20, "volume",                    true,  &CTCPComm::OnSetting},
    {CMD_SETFUNC_SNAPSHOT_ASSOCIATE_VIDEO, nullptr,                               1, 0, 1,  "snapshot_associate_video",  true,  &CTCPComm::OnSetting},
    {CMD_SETFUNC_AUDIO_RECORD,        nullptr,                                    1, 0, 1,  "audiorecord",               true,  &CTCPComm::OnSetting},
    {CMD_SETFUNC_GSENSOR_LEVEL,       nullptr,                                    1, 6, 255, "gensor_level",             true,  &CTCPComm::OnSetting},
    {CMD_SETFUNC_CORRECT_IR,          nullptr,                                    0, 0, -1, nullptr,                     true,  &CTCPComm::OnCorrectIR},
    {CMD_SETFUNC_RES_MODE,            nullptr,                                    1, 0, -1, "res_mode",                  true,  &CTCPComm::OnResolution},
    {CMD_SETFUNC_PARKING_MONITOR,     nullptr,                                    1, 0, 1,  "enableparkingmonitor",      true,  &CTCPComm::OnSetting},
    {CMD_SETFUNC_PARKING_TIME,        nullptr,                                    1, 1, 255, "parkingtimethreshold",     true,  &CTCPComm::OnSetting},
    {CMD_SETFUNC_GESTURE_CAPTURE,     nullptr,                                    1, 0, 1,  "gesture_capture",           true,  &CTCPComm::OnSetting},
    {CMD_SETFUNC_GESTURE_LEVEL,       nullptr,                                    1, 0, 2,  "gesture_trigger_level",     true,  &CTCPComm::OnSetting},
    {CMD_SETFUNC_SPEED_UNIT,          nullptr,                                    1, 0, 255, "speedunit",                true,  &CTCPComm::OnSetting},
    {CMD_SETFUNC_VOICE_POWERUP,       nullptr,                                    1, 0, 1,  "voice_powerup",             true,  &CTCPComm::OnSetting},
    {CMD_SETFUNC_VOICE_POWERDOWN,     nullptr,                                    1, 0, 1,  "voice_powerdown",           true,  &CTCPComm::OnSetting},
    {CMD_SETFUNC_VOICE_GPS,           nullptr,                                    1, 0, 1,  "voice_gps",                 true,  &CTCPComm::OnSetting},
    {CMD_SETFUNC_VOICE_G_SNAPSHOT,    nullptr,                                    1, 0, 1,  "voice_g_snapshot",          true,  &CTCPComm::OnSetting},
    {CMD_SETFUNC_VOICE_A_SNAPSHOT,    nullptr,                                    1, 0, 1,  "voice_a_snapshot",          true,  &CTCPComm::OnSetting},
    {CMD_SETFUNC_VOICE_M_SNAPSHOT,    nullptr,                                    1, 0, 1,  "voice_m_snapshot",          true,  &CTCPComm::OnSetting},
    {CMD_SETFUNC_VOICE_PARKING,       nullptr,                                    1, 0, 1,  "voice_parking",             true,  &CTCPComm::OnSetting},
    {CMD_SETFUNC_NOTHING,             nullptr,                                    0, 0, -1, nullptr,                     false, &CTCPComm::OnNothing},
};
// clang-format on

const CTCPComm::tagAppCommand* CTCPComm::FindCommand(uint32_t cmd)
{
    // Linear scan of s_Commands; if two rows shared a command the first would win, and an unknown
    // command gives nullptr.
    for (const tagAppCommand& row : s_Commands) {
        if (row.cmd == cmd) {
            return &row;
        }
    }
    return nullptr;
}

int CTCPComm::command_handler(const tagTcpFrame& frame)
{
    // Nothing runs, and nothing is answered, when the command has no row or Wired() is false.
    const tagAppCommand* row = FindCommand(frame.command);
    if (row == nullptr || !Wired()) {
        return 0;  // not a command of this channel, or nothing to run it on
    }
    if (row->printed != nullptr) {
        printf("%s\n", row->printed);
    }
    // The volume is printed before the range check below, so a value of 25 is logged even though
    // it is then refused.
    if (row->cmd == CMD_SETFUNC_PLAY_VOLUME && frame.paralen >= 1) {
        // its receipt line carries the value, in range or not
        printf("command_handler, CMD_SETFUNC_PLAY_VOLUME  %d\n", frame.parameter[0]);
    }
    int result;
    // With too few bytes the handler never runs: rows that reply answer 0 (failure), and the
    // others stay silent.
    if (frame.paralen < row->size) {
        // A missing parameter is never read as zeros.
        printf("command 0x%x: parameter of %u bytes, %u needed\n", row->cmd,
               static_cast<unsigned>(frame.paralen), static_cast<unsigned>(row->size));
        // A row whose reply is sent by its own handler (or never sent) gets kNoReply instead of a
        // failure byte.
        result = row->replies ? 0 : static_cast<int>(kNoReply);
    } else if (row->size == 1 && row->lo <= row->hi &&
               (frame.parameter[0] < row->lo || frame.parameter[0] > row->hi)) {
        result = 0;
    } else {
        // Each handler returns 1 or 0 for the dispatcher to send, kNoReply when it answers itself
        // or not at all, or kClose.
        result = (this->*row->run)(frame, *row);
    }
    // kClose (from OnBye) is passed up as -1 and nothing is sent for it.
    if (result == kClose) {
        return -1;
    }
    if (result >= 0) {
        // Results of zero or more are answered as a set-function reply on the request's command
        // plus one, e.g. 1 for success and 0 for failure.
        SendSetFuncReply(static_cast<int>(row->cmd + 1), result);
    }
    fflush(stdout);
    return 0;
}

int CTCPComm::Store(const char* key, int value)
{
    // Collapses SetInt's result to 1 only when it is positive, so the value can be sent straight
    // back as the reply byte.
    return m_Roles.settings->SetInt("funcset", key, value) > 0 ? 1 : 0;
}

int CTCPComm::OnHeartbeat(const tagTcpFrame&, const tagAppCommand&)
{
    // Echoes an empty heartbeat frame itself, so the dispatcher must not reply as well.
    SendFrame(CMD_HEARTBEAT, nullptr, 0);
    return kNoReply;
}

int CTCPComm::OnBye(const tagTcpFrame&, const tagAppCommand&)
{
    return kClose;
}

int CTCPComm::OnAuthRequest(const tagTcpFrame& frame, const tagAppCommand&)
{
    printf("command_handler, auth client mac :");
    // The table row needs no bytes, so the six-byte MAC length is checked here.
    if (frame.paralen < 6) {
        printf(" (too short)\n");
        return kNoReply;  // no MAC, no answer; the pairing file stays as it is
    }
    unsigned char mac[6];
    memcpy(mac, frame.parameter, sizeof(mac));
    for (unsigned char b : mac) {
        printf("%x", b);
    }
    printf("\n");
    {
        // The MAC is kept under m_Lock because OnAuthCode later reads it to decide what to save.
        std::lock_guard<std::mutex> hold(m_Lock);
        memcpy(m_Connect.ClientMACAddr, mac, sizeof(mac));
    }
    // With connect-auth set to 1 and a nonzero search_access_auth result for this MAC, the phone
    // gets SendCommandAuth2; in every other case it gets SendCommandAuth4(0).
    if (m_Roles.settings->GetConnectAuthCfg() == 1 && search_access_auth(mac) != 0) {
        SendCommandAuth2();
    } else {
        SendCommandAuth4(0);
    }
    return kNoReply;
}

int CTCPComm::OnAuthDrawCode(const tagTcpFrame&, const tagAppCommand&)
{
    // Reseeds from the wall clock on every draw, then keeps a code from 0 to 9999 in the atomic
    // auth_code for OnAuthCode to compare against.
    srand(static_cast<unsigned>(time(nullptr)));
    const int code = rand() % 10000;
    auth_code = code;
    printf("produce rand number = %d\n", code);
    fflush(stdout);
    // The code goes to StartAnnouncement, and no frame is sent back to the phone.
    StartAnnouncement(code);
    return kNoReply;
}

int CTCPComm::OnAuthCode(const tagTcpFrame& frame, const tagAppCommand&)
{
    const int expected = auth_code.load();
    if (frame.paralen < 4) {
        // 0 would mean "paired": a short code is a wrong one.
        printf("auth_code = %d, get_auth_code = (none)\n", expected);
        printf("access auth check fail\n");
        SendCommandAuth4(1);
        return kNoReply;
    }
    // Four bytes, most significant first: 00 00 04 D2 reads as 1234.
    const uint32_t got = XGetBE32(frame.parameter);
    printf("auth_code = %d, get_auth_code = %d\n", expected, static_cast<int>(got));
    // Both sides are compared as unsigned 32-bit values, so only the exact drawn code matches.
    if (got == static_cast<uint32_t>(expected)) {
        unsigned char mac[6];
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            memcpy(mac, m_Connect.ClientMACAddr, sizeof(mac));
        }
        // The MAC is saved only when search_access_auth returns nonzero, so a repeated match does
        // not save it twice; the phone is told 0 either way.
        if (search_access_auth(mac) != 0) {
            save_access_auth(mac);
        }
        SendCommandAuth4(0);
    } else {
        SendCommandAuth4(1);
        printf("access auth check fail\n");
    }
    return kNoReply;
}

void CTCPComm::stop_record()
{
    // The lambda captures a copy of the role pointers, so it does not depend on this object's
    // m_Roles.
    const AppRoles r = m_Roles;
    // The pause work is handed to the pauses role under the AppStop reason rather than being run
    // here.
    r.pauses->Add(CPauseReasons::emPauseReason_AppStop, [r] {
        r.capture->PauseCapture();
        const BOOL parking = r.record->GetParkingFlag();
        // The first argument is FALSE while the parking flag is set and TRUE otherwise; the second
        // is always TRUE.
        r.record->PauseAllRecord(parking ? FALSE : TRUE, TRUE);
        r.snapshots->PauseSnapshot();
        r.shell->SyncFS();
    });
    printf("exec stop_record\n");
    // Called right after the pause is registered.
    NotifyStopRecordComplete();
}

void CTCPComm::resume_record()
{
    // As in stop_record, the lambda works on a copy of the roles.
    const AppRoles r = m_Roles;
    // Another reason (power cut, a download) keeps everything paused.
    r.pauses->Remove(CPauseReasons::emPauseReason_AppStop, [r] {
        r.capture->ResumeCapture();
        r.record->ResumeCommonRecord();
        r.snapshots->ResumeSnapshot();
    });
    printf("exec resume_record\n");
}

int CTCPComm::OnStopRecord(const tagTcpFrame&, const tagAppCommand&)
{
    // exchange makes a repeated stop run stop_record only once, until a resume clears the flag.
    if (!isPauseAllRecordService.exchange(true)) {
        stop_record();
    }
    return kNoReply;
}

int CTCPComm::OnResumeRecord(const tagTcpFrame&, const tagAppCommand&)
{
    // A resume does anything only if a stop happened before it; a second resume does nothing.
    if (isPauseAllRecordService.exchange(false)) {
        resume_record();
    }
    return kNoReply;
}

int CTCPComm::OnSnapshot(const tagTcpFrame&, const tagAppCommand&)
{
    // Queues a gesture-type alarm task stamped with the current millisecond count, the same way a
    // gesture would.
    TASK task = XMakeAlarmTask(emAlarmType_Gesture, SystemGetMSCount(), 1111, 'M');
    m_Roles.alarms->PutAlarmTask(&task);
    return kNoReply;
}

int CTCPComm::OnLedStart(const tagTcpFrame&, const tagAppCommand&)
{
    // Only raises the flag; no GPIO is touched here.
    led_flash_flag = TRUE;
    return kNoReply;
}

int CTCPComm::OnLedStop(const tagTcpFrame&, const tagAppCommand&)
{
    // Drives the LED line to 1 before the flag is cleared.
    m_Roles.pins->WriteGpio(kDownloadLedGpio, 1);
    led_flash_flag = FALSE;
    return kNoReply;
}

int CTCPComm::OnSetTime(const tagTcpFrame& frame, const tagAppCommand&)
{
    const unsigned char* p = frame.parameter;
    // The year takes two bytes, high byte first: 0x07 0xE1 is 2017. The dispatcher has already
    // checked that all seven bytes are present.
    const int year = (p[0] << 8) | p[1];
    const int month = p[2], day = p[3], hour = p[4], minute = p[5], second = p[6];
    printf("y:%d,m:%d,d:%d,h:%d,m:%d,s:%d\n", year, month, day, hour, minute, second);
    if (!XValidDateTime(year, month, day, hour, minute, second)) {
        printf("invalid date or time\n");
        return 0;
    }
    // The system clock is set first and the hardware clock second; if either step fails the
    // handler answers 0 and plays no prompt.
    if (SetRtctoSystime(year, month, day, hour, minute, second) != 0) {
        XERROR("SetRtctoSystime error\n");
        return 0;
    }
    char cmd[128];
    // For example, this yields "/bin/setrtc -s time 2017/07/31/08/05/09"; 128 bytes is more than
    // the widest valid date needs.
    snprintf(cmd, sizeof(cmd), "/bin/setrtc -s time %.4d/%.2d/%.2d/%.2d/%.2d/%.2d", year, month, day,
             hour, minute, second);
    printf("set rtc command: %s\n", cmd);
    if (m_Roles.shell->RunCommand(cmd) != 0) {
        XERROR("SetRtc error\n");
        return 0;
    }
    m_Roles.prompts->PlayPrompt(PCM_SYSTEMTIMESYNCSUCCESS);
    return 1;
}

int CTCPComm::OnDeleteFile(const tagTcpFrame& frame, const tagAppCommand& row)
{
    // strnlen stops at paralen, so a name without a terminator is not read past the parameter
    // bytes.
    const size_t len = strnlen(reinterpret_cast<const char*>(frame.parameter), frame.paralen);
    char name[kNameMax + 1] = {};
    // An empty name, or one longer than kNameMax, is still printed (as an empty string) but is
    // never passed to a delete call, and the reply is 0.
    const bool ok = len >= 1 && len <= kNameMax;
    if (ok) {
        memcpy(name, frame.parameter, len);
    }
    const AppRoles& r = m_Roles;
    switch (row.cmd) {
    case CMD_DELETE_ALARM_IMG_FILE:
        printf("CMD_DELETE_ALARM_IMG_FILE filename:%s\n", name);
        return ok && r.files->DeleteAlarmImgFile(name) ? 1 : 0;
    case CMD_DELETE_ALARM_VIDEO_FILE:
        printf("CMD_DELETE_ALARM_VIDEO_FILE filename:%s\n", name);
        return ok && r.files->DeleteAlarmVideoFile(name) ? 1 : 0;
    // CMD_DELETE_COMMON_VIDEO_FILE is the only other command routed here.
    default:
        printf("CMD_DELETE_COMMON_VIDEO_FILE filename:%s\n", name);
        return ok && r.files->DeleteCommonVideoFile(name) ? 1 : 0;
    }
}

int CTCPComm::OnSdInfo(const tagTcpFrame&, const tagAppCommand& row)
{
    uint64_t total = 0, freeBytes = 0;
    if (!m_Roles.card->GetDiskSpaceInfo(&total, &freeBytes)) {
        // A failed query returns 0, so the dispatcher sends the failure reply.
        return 0;
    }
    printf("CMD_GET_SD_INFO totalspace: %lld, freespace: %lld\n", static_cast<long long>(total),
           static_cast<long long>(freeBytes));
    unsigned char data[16];
    // Reply body of 16 bytes: total space, then free space, each 8 bytes with the most significant
    // byte first.
    XPutBE64(data, total);
    XPutBE64(data + 8, freeBytes);
    SendGetFuncReply(static_cast<int>(row.cmd + 1), 1, sizeof(data), data);
    // The data reply has already gone out, so kNoReply stops the dispatcher from sending a second
    // one.
    return kNoReply;
}

int CTCPComm::OnFileInfo(const tagTcpFrame&, const tagAppCommand& row)
{
    uint64_t common = 0, alarm = 0, image = 0;
    // Its return value is ignored, so any sizes it leaves unset go out as the zeros they started
    // at.
    m_Roles.files->GetTotalFileSize(common, alarm, image);
    // Three 8-byte big-endian sizes: common video, alarm video, alarm images.
    unsigned char data[24];
    XPutBE64(data, common);
    XPutBE64(data + 8, alarm);
    XPutBE64(data + 16, image);
    SendGetFuncReply(static_cast<int>(row.cmd + 1), 1, sizeof(data), data);
    return kNoReply;
}

int CTCPComm::OnGetQuota(const tagTcpFrame&, const tagAppCommand& row)
{
    unsigned common = 0, alarm = 0, image = 0;
    m_Roles.files->GetFileSpaceQuotaOnSD(common, alarm, image);
    // Three 4-byte big-endian quotas, in the same order as OnFileInfo.
    unsigned char data[12];
    XPutBE32(data, common);
    XPutBE32(data + 4, alarm);
    XPutBE32(data + 8, image);
    SendGetFuncReply(static_cast<int>(row.cmd + 1), 1, sizeof(data), data);
    return kNoReply;
}

int CTCPComm::OnSetQuota(const tagTcpFrame& frame, const tagAppCommand&)
{
    // Each quota is a single byte from 0 to 255; the dispatcher guarantees three bytes.
    const unsigned common = frame.parameter[0];
    const unsigned alarm = frame.parameter[1];
    const unsigned image = frame.parameter[2];
    printf("CMD_GET_FILE_SPACE_QUOTAR commonvideo = %d, alarmvideo = %d, alarmimage = %d\n",
           static_cast<int>(common), static_cast<int>(alarm), static_cast<int>(image));
    return m_Roles.files->SetFileSpaceQuotaOnSD(common, alarm, image) ? 1 : 0;
}

int CTCPComm::OnCardWork(const tagTcpFrame&, const tagAppCommand& row)
{
    emWorker kind;
    switch (row.cmd) {
    case CMD_FORMAT_SD_CARD:
        kind = emWorker_Format;
        break;
    case CMD_DELETE_ALL_ALARM_IMG_FILE:
        kind = emWorker_CleanAlarmImg;
        break;
    case CMD_DELETE_ALL_ALARM_VIDEO_FILE:
        kind = emWorker_CleanAlarmVideo;
        break;
    default:
        kind = emWorker_CleanCommonVideo;
        break;
    }
    // Once started, the worker sends the reply when it finishes, so the dispatcher stays silent; a
    // busy worker of the same kind gives an immediate 0.
    return StartWorker(kind, row.cmd + 1) ? static_cast<int>(kNoReply) : 0;
}

int CTCPComm::OnSetting(const tagTcpFrame& frame, const tagAppCommand& row)
{
    // Always one byte, already inside the row's lo..hi.
    const int value = frame.parameter[0];
    const AppRoles& r = m_Roles;
    switch (row.cmd) {
    case CMD_SETFUNC_CONNECT_AUTH: {
        const int stored = Store(row.key, value);
        // Turning connect-auth off deletes the access-auth file, but only after the new value is
        // stored.
        if (stored && value == 0) {
            DeleteAccessAuthFile();
        }
        return stored;
    }
    case CMD_SETFUNC_PLAY_VOLUME: {
        // Volume changes are serialized on m_VolumeLock.
        std::lock_guard<std::mutex> hold(m_VolumeLock);
        if (!r.audio->SetVolume(value)) {
            return 0;
        }
        // The reply follows SetVolume alone: a failed store still answers 1.
        Store(row.key, value);
        return 1;
    }
    case CMD_SETFUNC_SNAPSHOT_ASSOCIATE_VIDEO:
        if (value == 1) {
            // Linking snapshots to video is refused while the parking flag is set, and the setting
            // is not stored.
            if (r.record->GetParkingFlag()) {
                return 0;
            }
            // For both alarm types, 1 passes emLinkageType_Record as the second argument and 0
            // passes it as the third.
            r.linkages->LinkageConfig(emAlarmType_Gesture, emLinkageType_Record, emLinkageType_Invalid);
            r.linkages->LinkageConfig(emAlarmType_SW_VoiceWakeUp, emLinkageType_Record, emLinkageType_Invalid);
        } else {
            r.linkages->LinkageConfig(emAlarmType_Gesture, emLinkageType_Invalid, emLinkageType_Record);
            r.linkages->LinkageConfig(emAlarmType_SW_VoiceWakeUp, emLinkageType_Invalid, emLinkageType_Record);
        }
        return Store(row.key, value);
    case CMD_SETFUNC_AUDIO_RECORD:
        if (value == 1) {
            // Value 1 lifts the microphone mute, and 0 mutes it.
            r.audio->AudioInputMuteDisable();
        } else {
            r.audio->AudioInputMuteEnable();
        }
        return Store(row.key, value);
    case CMD_SETFUNC_GSENSOR_LEVEL:
        // The stored byte (6..255, from the table) is passed on as a float.
        r.sensors->TESTSetGSensorParam(static_cast<float>(value));
        return Store(row.key, value);
    case CMD_SETFUNC_PARKING_MONITOR:
        r.capture->SetParkingMonitoringEnable(value);
        return Store(row.key, value);
    case CMD_SETFUNC_PARKING_TIME:
        r.capture->SetParkingMonitoringTimeThreshold(static_cast<unsigned>(value));
        return Store(row.key, value);
    case CMD_SETFUNC_SPEED_UNIT: {
        const int stored = Store(row.key, value);
        // The speed display is forced only after the new unit is stored.
        if (stored) {
            r.speed->ForceShowSpeed();
        }
        return stored;
    }
    default:
        // The voice, gesture and other flag settings only need storing.
        return Store(row.key, value);
    }
}

int CTCPComm::OnCorrectIR(const tagTcpFrame&, const tagAppCommand&)
{
    // Any negative result counts as failure.
    return m_Roles.sensors->TESTCorrectIRSensor() < 0 ? 0 : 1;
}

int CTCPComm::OnResolution(const tagTcpFrame& frame, const tagAppCommand& row)
{
    const int mode = frame.parameter[0];
    // A failed switch stores nothing: the next boot would start in that mode.
    if (!m_Roles.capture->ResolutionSwitch(mode)) {
        return 0;
    }
    if (mode != 0 && mode != 1) {
        return 0;
    }
    return Store(row.key, mode);
}

int CTCPComm::OnNothing(const tagTcpFrame&, const tagAppCommand&)
{
    return kNoReply;
}

bool CTCPComm::StartWorker(emWorker kind, uint32_t replyCmd)
{
    // The connection generation is read now, so that a reply finishing after a reconnect is
    // dropped by SendFrameFor.
    unsigned gen;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        gen = m_Gen;
    }
    std::thread old;
    {
        std::lock_guard<std::mutex> hold(m_WorkerLock);
        // One slot per worker kind, so a format and a bulk delete can run together, but two of the
        // same kind cannot.
        tagWorker& w = m_Workers[kind];
        if (w.busy) {
            printf("command 0x%x: the last one still runs\n", replyCmd - 1);
            return false;
        }
        // busy is false here, so the old thread has finished or is only sending its reply; it is
        // joined after m_WorkerLock is released.
        old = std::move(w.thread);  // done, or sending its reply
        w.busy = true;
        try {
            w.thread = std::thread(&CTCPComm::RunWorker, this, kind, replyCmd, gen);
        } catch (...) {
            w.busy = false;
            printf("the %s create  error!\n", "command_handler");
        }
    }
    if (old.joinable()) {
        old.join();
    }
    // A failed start answers nothing.
    return true;
}

void CTCPComm::RunWorker(emWorker kind, uint32_t replyCmd, unsigned gen)
{
    const AppRoles& r = m_Roles;
    int reply = 0;
    switch (kind) {
    case emWorker_Format:
        // The format status flag stays TRUE for the whole Format call; Format returning 0 means
        // success.
        r.card->SetFormatStatusFlag(TRUE);
        reply = r.card->Format() == 0 ? 1 : 0;
        break;
    case emWorker_CleanAlarmImg:
        reply = r.files->CleanAllAlarmImgFile() ? 1 : 0;
        break;
    case emWorker_CleanAlarmVideo:
        reply = r.files->CleanAllAlarmVideoFile() ? 1 : 0;
        break;
    default:
        reply = r.files->CleanAllCommonVideoFile() ? 1 : 0;
        break;
    }
    if (kind == emWorker_Format) {
        r.card->SetFormatStatusFlag(FALSE);
    }
    {
        // Free before the reply: the phone may ask again as soon as it has it.
        std::lock_guard<std::mutex> hold(m_WorkerLock);
        m_Workers[kind].busy = false;
    }
    // The reply is one byte, 1 or 0, on the command StartWorker was given.
    const unsigned char b = static_cast<unsigned char>(reply);
    printf("SendSetFuncReply command:%u,reply:%d\n", replyCmd, reply);
    SendFrameFor(gen, replyCmd, &b, 1);
}

void CTCPComm::JoinWorkers()
{
    // Each thread is moved out under m_WorkerLock and joined outside it, because a running worker
    // takes that lock to clear busy before it ends.
    for (tagWorker& w : m_Workers) {
        std::thread t;
        {
            std::lock_guard<std::mutex> hold(m_WorkerLock);
            t = std::move(w.thread);
        }
        if (t.joinable()) {
            t.join();
        }
    }
}

int CTCPComm::SendFrameFor(unsigned gen, uint32_t cmd, const unsigned char* param, size_t paralen)
{
    // The zeroed buffer is filled by XBuildFrame; a length of zero or less means the frame could
    // not be built and nothing is queued.
    unsigned char frame[TCP_FRAME_MAX_LEN] = {};
    const int n = XBuildFrame(frame, sizeof(frame), cmd, param, paralen);
    if (n <= 0) {
        return 0;
    }
    std::lock_guard<std::mutex> hold(m_Lock);
    // A frame is also dropped when the send queue already holds SEND_QUEUE_FRAMES frames.
    if (m_Connect.fd < 0 || m_Gen != gen || m_Queue.size() >= SEND_QUEUE_FRAMES) {
        return 0;  // the phone that asked is gone
    }
    // The queue holds its own copy of the n frame bytes, so the stack buffer can go; Wake runs
    // after the push.
    m_Queue.push_back({m_Gen, std::vector<unsigned char>(frame, frame + n)});
    Wake();
    return 1;
}
