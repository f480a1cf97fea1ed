/*
 * Forwards the engine's requests with the bridge roles copied in by Bind, returns the bound frame
 * source unchanged and reads the wall clock from time(nullptr).
 */
#include "HttpServer/HttpServerLinks.h"

#include "HttpServer/ProcessGet.h"
#include "HttpServer/httpcmd/HttpCmd.h"

void CHttpServerLinks::Bind(const WebBridgeRoles& bridges, CHttpFrameSource* frames)
{
    m_Bridges = bridges;
    m_pFrames = frames;
}

void CHttpServerLinks::ReplyGet(connection* conn)
{
    process_get(conn, m_Bridges);
}

void CHttpServerLinks::ResumeRecord()
{
    ResumeRecordForSpeedTest(m_Bridges);
}

CHttpFrameSource* CHttpServerLinks::FrameSource()
{
    return m_pFrames;
}

time_t CHttpServerLinks::WallTime()
{
    return time(nullptr);
}
