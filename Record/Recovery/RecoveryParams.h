#ifndef RECORD_RECOVERYPARAMS_H
#define RECORD_RECOVERYPARAMS_H

// The stream of a video whose journal is lost, as a finished video of the
// same card gives it: the same camera records the same parameter sets at
// one resolution.

#include <string>

#include "Function/RecTime.h"
#include "Function/types.h"
#include "Record/Journal/MP4JournalFormat.h"

// The parameter sets, picture size and frame rate of the newest finished
// video in the two video folders under `root` (with "/") that passes the
// checks, one begun before `before` first. 1 with them in `params` (a loop
// file's, no name) and the video's bare name in `source`; 0 when there is
// none.
BOOL XRecoveryStreamParams(const std::string& root, const RECTIME& before, tagMP4JournalHeader& params,
                           std::string& source);

#endif
