#include "services/wifi_scanner_io.h"

#include "services/async.h"

#include <QProcess>
#include <QStringDecoder>
#include <memory>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "services/win32/oem_text.h"
#endif

namespace {

struct ProcessResult
{
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// Runs the command to its end and takes its whole output; no shell, no console window. A command
// that cannot start or does not end in time fails with the scan's "not on this computer" message.
QCoro::Task<ProcessResult> runCommand(WifiScanCommand command, Clock *clock)
{
    auto process = std::make_unique<QProcess>();
#ifdef _WIN32
    process->setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *arguments) { arguments->flags |= CREATE_NO_WINDOW; });
#endif
    Completion<bool> ended; // true: finished; false: not started or too late
    QObject::connect(process.get(), &QProcess::finished, process.get(), [ended]() mutable { ended.complete(true); });
    QObject::connect(process.get(), &QProcess::errorOccurred, process.get(),
                     [ended](QProcess::ProcessError error) mutable {
                         if (error == QProcess::FailedToStart)
                             ended.complete(false);
                     });
    Timer *limit = clock->createTimer(process.get());
    limit->setSingleShot(true);
    QObject::connect(limit, &Timer::timeout, process.get(), [ended]() mutable { ended.complete(false); });
    limit->start(IoWifiScanner::timeLimitMs);
    process->start(command.program, command.arguments, QIODevice::ReadOnly);

    if (!co_await ended) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
        throw WifiScanException(wifi_text::notOnThisComputer());
    }
    const int exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    co_return ProcessResult{exitCode, process->readAllStandardOutput(), process->readAllStandardError()};
}

// netsh writes to a pipe in its console's output code page, which is the system's OEM code page
// (850 or 437 in Western Europe and America), not the ANSI one of Windows programs.
QString netshText(const QByteArray &bytes)
{
#ifdef _WIN32
    return QString::fromStdWString(win32::fromOemCodePage(std::string_view(bytes.constData(), bytes.size())));
#else
    return QStringDecoder(QStringDecoder::System).decode(bytes);
#endif
}

QCoro::Task<QList<WifiNetwork>> runScan(WifiScanCommand command, Clock *clock)
{
    const ProcessResult result = co_await runCommand(command, clock);
    if (command.format == WifiScanCommand::Format::Nmcli)
        co_return readNmcliOutput(result.exitCode, QString::fromUtf8(result.output));
    co_return readNetshOutput(result.exitCode, netshText(result.output), netshText(result.errors));
}

} // namespace

WifiScanCommand systemWifiScanCommand()
{
#ifdef _WIN32
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    const QString systemFolder = length > 0 && length < MAX_PATH ? QString::fromWCharArray(folder, length)
                                                                 : QStringLiteral("C:\\Windows\\System32");
    return {systemFolder + QStringLiteral("\\netsh.exe"),
            {QStringLiteral("wlan"), QStringLiteral("show"), QStringLiteral("networks"), QStringLiteral("mode=bssid")},
            WifiScanCommand::Format::Netsh};
#else
    return {QStringLiteral("/usr/bin/nmcli"),
            {QStringLiteral("--terse"), QStringLiteral("--escape"), QStringLiteral("yes"), QStringLiteral("--fields"),
             QStringLiteral("SSID,SIGNAL,SECURITY"), QStringLiteral("device"), QStringLiteral("wifi"),
             QStringLiteral("list")},
            WifiScanCommand::Format::Nmcli};
#endif
}

IoWifiScanner::IoWifiScanner(WifiScanCommand command, Clock *clock) : m_command(std::move(command)), m_clock(clock) { }

QCoro::Task<QList<WifiNetwork>> IoWifiScanner::scan()
{
    return runScan(m_command, m_clock);
}

std::unique_ptr<WifiScanner> createScanner()
{
    return std::make_unique<IoWifiScanner>();
}
