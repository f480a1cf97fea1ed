#ifndef HTTPSERVER_HTTPSERVER_H
#define HTTPSERVER_HTTPSERVER_H

#include <atomic>

#include "Function/types.h"
#include "HttpServer/HttpFrameSource.h"
#include "HttpServer/HttpServerLinks.h"
#include "HttpServer/httpcmd/WebBridgePorts.h"
#include "MultiTask/Singleton.h"
#include "MultiTask/Thread.h"
#include "Roles/CardFiles.h"

// What the server runs on, bound before Init: the card whose root it follows
// (without it Init fails), the live sub-stream (null: nothing is live), and
// the roles its requests hand the web bridges.
typedef struct tagHttpServerRoles {
    CCardFiles* card;
    CHttpFrameSource* frames;
    WebBridgeRoles bridges;
} HttpServerRoles;

// The web server: its thread runs the HTTP engine on the server's own links
// (CHttpServerLinks); the document root follows the SD card (its mount
// folder while inserted and mounted, else /tmp).
class CHttpServer : public CThread, public CSingleton<CHttpServer> {
public:
    // Not owned.
    void Bind(const HttpServerRoles& roles);
    // Engine, SD callback, thread; 1 only when all three stand.
    BOOL Init();
    // Stops the thread and waits for it (safe when it never ran).
    void StopThread();
    // Thread, engine, SD callback.
    void CleanUp();
    void ThreadProc() override;

    static int SDCardStateChange(int state, void* priv);
    int OnSDCardStateChange(int state);

private:
    friend class CSingleton<CHttpServer>;
    CHttpServer();
    ~CHttpServer() override;

    int m_HTTPPort;
    std::atomic<CCardFiles*> m_pCard;
    CHttpServerLinks m_Links;
    BOOL m_bEngine;
    BOOL m_bRegistered;
};

#endif
