/*
 * Serves the overlay manager's sources, channel resolution from the capture object and the model
 * string from the factory test, and binds it with the settings store.
 */
#include "Main/Wiring/OSDWiring.h"

#include "AVCapture/hi3516cv200/AVCapture.h"
#include "FactoryTest/FactoryTest.h"
#include "IniConfig/IniConfig.h"
#include "Main/Wiring/CameraWiring.h"
#include "OSD/OSDManager.h"

BOOL CCameraOSDSources::GetChannelResolution(int chn, unsigned& width, unsigned& height)
{
    return CAVCapture::instance()->GetChannelResolution(chn, width, height);
}

BOOL CCameraOSDSources::GetModelString(char* model, size_t size)
{
    return CFactoryTest::instance()->GetModelString(model, size);
}

void CCameraWiring::WireOSD()
{
    COSDManager::instance()->Bind(&m_OSDSources, CIniConfig::instance());
}
