/*
 * Runs the HTTP engine on its own thread and keeps the engine's document root in step with the SD
 * card. Init needs a bound card, starts the engine once with /tmp as root, registers for card
 * state changes once, then starts the thread. CleanUp stops the thread before tearing the engine
 * down, so httpd_poll is not running meanwhile.
 */
#include "HttpServer/HttpServer.h"

#include <cstdio>
#include <string>

#include "HttpServer/HttpEngine.h"
#include "Periphery/SD/SDManager.h"
#include "Platform/BoardRoot.h"

CHttpServer::CHttpServer()
    : CThread(FALSE, 0, 0),
      m_HTTPPort(80),
      m_pCard(nullptr),
      m_bEngine(FALSE),
      m_bRegistered(FALSE)
{
}

void CHttpServer::Bind(const HttpServerRoles& roles)
{
    m_pCard = roles.card;
    m_Links.Bind(roles.bridges, roles.frames);
}

CHttpServer::~CHttpServer()
{
    CleanUp();
}

BOOL CHttpServer::Init()
{
    CCardFiles* card = m_pCard.load();
    if (card == nullptr) {
        return FALSE;
    }
    // The flags make a repeated Init after a failure skip the steps that already succeeded.
    if (!m_bEngine) {
        init_exec_env(XBoardPath("/tmp").c_str(), &m_Links);
        m_bEngine = TRUE;
    }
    if (!m_bRegistered) {
        m_bRegistered = card->RegisterSDStateCallback(SDCardStateChange, this);
        if (!m_bRegistered) {
            return FALSE;
        }
    }
    return CreateThread(0);
}

void CHttpServer::StopThread()
{
    DestroyThread(TRUE);
}

void CHttpServer::CleanUp()
{
    StopThread();
    if (m_bEngine) {
        deinit_exec_env();
        m_bEngine = FALSE;
    }
    if (m_bRegistered) {
        m_pCard.load()->UnregisterSDStateCallback(SDCardStateChange, this);
        m_bRegistered = FALSE;
    }
}

void CHttpServer::ThreadProc()
{
    while (m_bLoop) {
        httpd_poll();
    }
    printf("HTTP Server Thread Quiting...\n");
    fflush(stdout);
}

int CHttpServer::SDCardStateChange(int state, void* priv)
{
    return static_cast<CHttpServer*>(priv)->OnSDCardStateChange(state);
}

int CHttpServer::OnSDCardStateChange(int state)
{
    printf("IN CHttpServer SD STATE CALLBACK...\n");
    fflush(stdout);
    std::string root = XBoardPath("/tmp");
    // Only a card both inserted and mounted, with a readable mount path, moves the root; every
    // other state returns it to /tmp.
    if ((state & emSDState_Insert) != 0 && (state & emSDState_Mount) != 0) {
        char path[256] = {0};
        if (m_pCard.load()->GetSDMountPath(path, sizeof(path))) {
            root = XBoardPath(path);
        }
    }
    uint64_t before = 0;
    uint64_t after = 0;
    httpd_root(&before);
    parse_commandline2(root.c_str());
    httpd_root(&after);
    // Cut only when httpd_root reports a different value after the new root is parsed.
    if (after != before) {
        httpd_cut_file_replies();  // no file of the old root stays open
    }
    return 0;
}
