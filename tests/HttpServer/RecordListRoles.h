#ifndef TESTS_HTTPSERVER_RECORDLISTROLES_H
#define TESTS_HTTPSERVER_RECORDLISTROLES_H

#include "HttpServer/httpcmd/WebBridgePorts.h"
#include "Periphery/SD/SDManager.h"
#include "Record/Record.h"

// The bridges' roles of a recording engine of the caller's alone: its
// lists, on a card that is always there. Nothing of the camera's is bound:
// every other bridge fails.
class CRecordListRoles : public CCardFiles {
public:
    explicit CRecordListRoles(CRecord* record) : m_lpRecord(record) {}

    WebBridgeRoles Roles()
    {
        WebBridgeRoles roles{};
        roles.card = this;
        roles.lists = m_lpRecord;
        return roles;
    }

    int GetSDState() override { return emSDState_Insert | emSDState_Mount; }
    BOOL GetSDMountPath(char*, size_t) override { return FALSE; }
    BOOL RegisterSDStateCallback(int (*)(int, void*), void*) override { return FALSE; }
    BOOL UnregisterSDStateCallback(int (*)(int, void*), void*) override { return FALSE; }

private:
    CRecord* m_lpRecord;
};

#endif
