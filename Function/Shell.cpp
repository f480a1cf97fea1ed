/*
 * Forwards each CShell call to the matching global function; RunCommand maps to ExecCommand.
 */
#include "Function/Shell.h"

#include "Function/common.h"

int CSystemShell::RunCommand(const char* cmd)
{
    return ExecCommand(cmd);
}

int CSystemShell::ExecCommand2(const char* cmd, std::vector<std::string>& lines)
{
    return ::ExecCommand2(cmd, lines);
}

void CSystemShell::SyncFS()
{
    ::SyncFS();
}
