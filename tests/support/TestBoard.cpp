/*
 * Test fixture for a simulated board. The constructor makes a fresh temporary folder, has the
 * sim/board script initialise it and sets it as the platform's board root. Sim and its helpers run
 * further sim/board subcommands on that folder through XTestRun, and the destructor drops GPIO
 * mappings and loaded settings, clears the root and deletes the folder.
 */
#include "support/TestBoard.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <stdexcept>

#include "Function/common.h"
#include "IniConfig/IniConfig.h"
#include "Periphery/GPIO/GPIO.h"
#include "Platform/BoardRoot.h"

std::string XTestRun(const std::string& cmd, int* status)
{
    std::string out;
    // Collects the command's whole standard output. status gets the exit code, or -1 when the
    // command did not exit normally. Only a failing popen throws; a failing command does not.
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        throw std::runtime_error("cannot run " + cmd);
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    int st = pclose(p);
    if (status != nullptr) {
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    return out;
}

CTestBoard::CTestBoard(const std::string& leaf)
{
    char tmpl[] = "/tmp/dashcam-board-XXXXXX";
    // mkdtemp replaces the Xs in place and creates a new folder for this fixture alone.
    if (mkdtemp(tmpl) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_strTop = tmpl;
    m_strDir = leaf.empty() ? m_strTop : m_strTop + "/" + leaf;
    int st = 0;
    XTestRun(std::string(DASHCAM_PYTHON " ") + DASHCAM_SOURCE_DIR + "/sim/board init --force " +
                 XShellQuote(m_strDir) + " >/dev/null",
             &st);
    // A non-zero exit from initialisation aborts the fixture by throwing.
    if (st != 0) {
        throw std::runtime_error("sim/board init failed");
    }
    // Register windows mapped for an earlier board belong to its file.
    CGPIOManager::instance()->CleanUp();
    PlatformSetBoardRoot(m_strDir.c_str());
}

CTestBoard::~CTestBoard()
{
    CGPIOManager::instance()->CleanUp();
    // Settings loaded from this board's file are gone with it.
    if (CIniConfig* ini = CIniConfig::instance()) {
        ini->Unload();
    }
    PlatformSetBoardRoot("");
    // Only a path carrying the mkdtemp prefix is deleted, so an empty or altered m_strTop never
    // reaches rm -rf.
    if (m_strTop.rfind("/tmp/dashcam-board-", 0) == 0) {
        XTestRun("rm -rf " + XShellQuote(m_strTop));
    }
}

std::string CTestBoard::Sim(const std::string& subcommand, const std::string& args) const
{
    return XTestRun(std::string(DASHCAM_PYTHON " ") + DASHCAM_SOURCE_DIR + "/sim/board " + subcommand + " " +
                    XShellQuote(m_strDir) + " " + args);
}

std::string CTestBoard::Commands() const
{
    return Sim("commands");
}

int CTestBoard::GetPin(int pin) const
{
    // atoi gives 0 for output that is not a number.
    return atoi(Sim("gpio", std::to_string(pin)).c_str());
}

void CTestBoard::SetPin(int pin, int level) const
{
    Sim("gpio", std::to_string(pin) + " " + std::to_string(level));
}
