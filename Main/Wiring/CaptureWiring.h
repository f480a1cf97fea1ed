#ifndef MAIN_WIRING_CAPTUREWIRING_H
#define MAIN_WIRING_CAPTUREWIRING_H

#include "Record/CaptureSink.h"

// The camera object's packets and recorder changes go to the recording
// engine.
class CCameraCaptureSink : public CCaptureSink {
public:
    BOOL Init(int fps, int gop, unsigned width, unsigned height) override;
    BOOL CleanUp() override;
    void IncommingPacket(void* stream, const tagChannelConfig* config) override;
    void SetRecordResolution(PIC_SIZE_E res, unsigned width, unsigned height) override;
    void SetParkingMode(BOOL bParking) override;
};

#endif
