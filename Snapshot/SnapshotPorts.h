#ifndef SNAPSHOT_SNAPSHOTPORTS_H
#define SNAPSHOT_SNAPSHOTPORTS_H

// What the snapshot side reaches outside itself of its own: the capture
// pipeline's JPEG descriptor, the GPS line and the recording engine's image
// index.

#include <cstddef>

#include "Function/RecTime.h"
#include "Function/types.h"
#include "IniConfig/Settings.h"
#include "PlayAudio/Prompts.h"
#include "Roles/CardFiles.h"

class CSnapshotPorts {
public:
    virtual ~CSnapshotPorts() = default;

    // The pollable descriptor of logical capture channel `chn`; below 0 when
    // there is none yet.
    virtual int GetVEncFD(int chn) = 0;
    // The last GPS record line into buff; `length` gives the room and gets
    // the line's length. FALSE when there is no line.
    virtual BOOL GetGPSData(char* buff, unsigned* length) = 0;
    virtual BOOL AddAlarmImgIndex(const RECTIME& time, char type, int index, unsigned long size) = 0;
    // A record of the image for the alarm video (its type letter, time,
    // collision index and GPS line); TRUE when the engine took it.
    virtual BOOL AddAssociatedData(char type, const RECTIME& time, int index, const char* gps) = 0;
};

// Everything the snapshot side needs, bound before Init: without ports there
// is no picture, without the card Init fails, without prompts none is heard,
// without settings every image type has its prompt.
typedef struct tagSnapshotRoles {
    CSnapshotPorts* ports;
    CCardFiles* card;
    CPrompts* prompts;
    CSettings* settings;
} SnapshotRoles;

#endif
