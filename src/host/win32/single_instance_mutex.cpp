#include "single_instance_mutex.h"

namespace win32 {

SingleInstanceMutex::SingleInstanceMutex(const wchar_t *name)
    : m_handle(CreateMutexW(nullptr, TRUE, name)),
      m_alreadyRunning(m_handle != nullptr && GetLastError() == ERROR_ALREADY_EXISTS)
{ }

SingleInstanceMutex::~SingleInstanceMutex()
{
    close();
}

void SingleInstanceMutex::close()
{
    if (m_handle) {
        CloseHandle(m_handle);
        m_handle = nullptr;
    }
}

} // namespace win32
