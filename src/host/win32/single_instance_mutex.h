#pragma once

#include <windows.h>

namespace win32 {

// The session-local name that marks a running copy of the program.
inline constexpr wchar_t singleInstanceMutexName[] = L"Local\\BrevadoApp";

// The single-instance guard: a named mutex, created owned and held until close() or destruction.
class SingleInstanceMutex
{
public:
    explicit SingleInstanceMutex(const wchar_t *name = singleInstanceMutexName);
    ~SingleInstanceMutex();
    SingleInstanceMutex(const SingleInstanceMutex &) = delete;
    SingleInstanceMutex &operator=(const SingleInstanceMutex &) = delete;

    // True when the mutex existed already: another copy runs in this session.
    bool alreadyRunning() const { return m_alreadyRunning; }
    // False when the mutex could not be created at all; the program then runs unguarded.
    bool guarded() const { return m_handle != nullptr; }
    void close();

private:
    HANDLE m_handle = nullptr;
    bool m_alreadyRunning = false;
};

} // namespace win32
