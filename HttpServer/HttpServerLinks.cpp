#include "HttpServer/HttpServerLinks.h"

#include "HttpServer/ProcessGet.h"
#include "HttpServer/httpcmd/HttpCmd.h"

void CHttpServerLinks::Bind(CHttpFrameSource* frames)
{
    m_pFrames = frames;
}

void CHttpServerLinks::ReplyGet(connection* conn)
{
    process_get(conn);
}

void CHttpServerLinks::ResumeRecord()
{
    ResumeRecordForSpeedTest();
}

CHttpFrameSource* CHttpServerLinks::FrameSource()
{
    return m_pFrames;
}

time_t CHttpServerLinks::WallTime()
{
    return time(nullptr);
}
