/*
 * Lets the engine's live source read encoder channel 1 through the bridges, asking for the
 * encoder's descriptor again only while it is below 0.
 */
#include "HttpServer/httpcmd/SubStreamSource.h"

#include "HttpServer/httpcmd/HttpCmd.h"

CSubStreamSource::CSubStreamSource(CWebBridgePorts* ports)
{
    m_Bridges.ports = ports;
}

int CSubStreamSource::SubStreamFd()
{
    if (m_nFd < 0) {
        m_nFd = GetSubStreamEncFD(m_Bridges);
    }
    return m_nFd;
}

int CSubStreamSource::SubStreamData(char* buffer, int capacity, int bWaitIDR)
{
    return GetH264SubStreamData(m_Bridges, buffer, capacity, bWaitIDR);
}
