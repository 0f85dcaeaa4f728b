#include "process_lifetime.h"

#include <cstdio>
#include <cstdlib>

void prepareProcess() { }

void endProcess(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
