#ifndef RECORD_MP4_MP4DATARECOVERY_H
#define RECORD_MP4_MP4DATARECOVERY_H

// Finishes a video whose journal is lost or unreadable from its media data
// alone (CMP4DataScan): its video frames from the first key frame on, with
// the parameter sets, picture size and frame rate the caller knows of the
// stream (the journal's header when that much of it was readable, else a
// finished video of the same camera); its audio is lost. The head and the
// trailer are written by the writer's own code (CMP4Recovery::Rebuild).

#include "Function/types.h"
#include "Record/Journal/MP4JournalFormat.h"
#include "Record/Recovery/MP4Recovery.h"

class CMP4DataRecovery {
public:
    // 1 when the video at `videoPath` now holds its whole index and passes
    // the checks, `result` filled (its frames, the type of `params`); 0
    // when its data holds no whole key frame of the stream of `params`.
    // `dropped` counts the frames after a gap left out up to the next key
    // frame.
    static BOOL Recover(const char* videoPath, const tagMP4JournalHeader& params, tagMP4RecoveryResult& result,
                        uint32_t& dropped);
};

#endif
