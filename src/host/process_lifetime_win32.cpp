#include "process_lifetime.h"

#include "process_services.h"

#include <cstdio>

void prepareProcess()
{
    win32::attachConsole();
    win32::initComApartment();
}

void endProcess(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    win32::terminateProcess(unsigned(code));
}
