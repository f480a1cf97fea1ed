/*
 * Gives the snapshot manager its camera-side parts: the encoder descriptor from the capture
 * object, the GPS line from the receiver, and the image index and associated records in the
 * recording engine. WireSnapshots hands these, with the SD manager, audio player and
 * configuration, to the snapshot manager.
 */
#include "Main/Wiring/SnapshotWiring.h"

#include <cstring>

#include "AVCapture/hi3516cv200/AVCapture.h"
#include "IniConfig/IniConfig.h"
#include "Main/Wiring/CameraWiring.h"
#include "Periphery/GPS/GPS.h"
#include "Periphery/SD/SDManager.h"
#include "PlayAudio/PlayAudio.h"
#include "Record/Record.h"
#include "Snapshot/Snapshot.h"

int CCameraSnapshotPorts::GetVEncFD(int chn)
{
    return CAVCapture::instance()->GetVEncFD(chn);
}

// *length goes in as the room in buff and comes out as the bytes copied. With room 10 and a
// 25-byte line, ten bytes go and no terminator is written; with room 40, all 25 go plus a '\0'.
BOOL CCameraSnapshotPorts::GetGPSData(char* buff, unsigned* length)
{
    char line[GPS_BUFF_SIZE];
    unsigned int n = 0;
    if (buff == nullptr || length == nullptr || !CGPS::instance()->GetGPSData(line, &n)) {
        return FALSE;
    }
    const unsigned room = *length;
    n = n < room ? n : room;
    memcpy(buff, line, n);
    if (n < room) {
        buff[n] = '\0';
    }
    *length = n;
    return TRUE;
}

BOOL CCameraSnapshotPorts::AddAlarmImgIndex(const RECTIME& time, char type, int index, unsigned long size)
{
    return CRecord::instance()->AddAlarmImgIndex(time, type, index, size);
}

BOOL CCameraSnapshotPorts::AddAssociatedData(char type, const RECTIME& time, int index, const char* gps)
{
    return CRecord::instance()->AddAssociatedData(type, time, index, gps);
}

SnapshotRoles CCameraWiring::ForSnapshots()
{
    return {&m_SnapshotPorts, CSDManager::instance(), CPlayAudio::instance(), CIniConfig::instance()};
}

void CCameraWiring::WireSnapshots()
{
    const SnapshotRoles roles = ForSnapshots();
    CSnapshotManager::instance()->Bind(roles);
}
