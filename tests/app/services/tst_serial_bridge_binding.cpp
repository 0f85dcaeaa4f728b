/*
 * Takes the serial bridge library through the states one process can meet: absent, present without
 * the export, then usable and kept. listPorts makes the direct call into the bridge, while
 * listUsbPorts and openUsbPort show that the same loader error comes out of the tasks built on it.
 * The slots share one temporary program folder, so what one leaves there is still there for the
 * next.
 */
#include "await_task.h"
#include "serial_ports.h"
#include "services/app_paths.h"
#include "services/errors.h"
#include "services/serial_bridge_binding.h"
#include "services/usb_serial_io.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <dlfcn.h>
#include <zlib.h>

// The binding finds the bridge beside the program, by absolute path, at the first call.
// The slots run in order: the failures come before the library is first bound.
class TestSerialBridgeBinding : public QObject
{
    Q_OBJECT

    QTemporaryDir m_programDir;

    // Returns the bridge's own count, which is in characters, not ports, and fills names by
    // cutting the buffer at its NULs. COM2 alone gives 6: four letters, the NUL ending the name
    // and the NUL ending the list. SkipEmptyParts drops the empty pieces after them.
    static DWORD listPorts(QStringList &names)
    {
        std::vector<WCHAR> buffer(serial_bridge::queryCapacity, 0);
        DWORD error = 0xDEAD;
        const DWORD count = serial_bridge::queryDevices(nullptr, buffer.data(), &error);
        names = QString::fromUtf16(buffer.data(), count).split(QChar(0), Qt::SkipEmptyParts);
        return count;
    }

private Q_SLOTS:
    void cleanupTestCase() { app_paths::overrideProgramDir(QString()); }

    void pathIsAbsoluteInTheProgramFolder()
    {
        app_paths::overrideProgramDir(m_programDir.path());
        QCOMPARE(serial_bridge::libraryPath(), m_programDir.filePath("libbrevado_serial_native.so"));
        app_paths::overrideProgramDir(QStringLiteral("relative/folder"));
        QVERIFY(QFileInfo(serial_bridge::libraryPath()).isAbsolute());
    }

    void missingLibrary()
    {
        app_paths::overrideProgramDir(m_programDir.path());
        QStringList names;
        try {
            listPorts(names);
            QFAIL("bound without a library");
        } catch (const StateError &error) {
            QVERIFY2(error.message().contains(serial_bridge::libraryPath()), qPrintable(error.message()));
        }
        // The link's listing and open fail with the loader's text, like any other failure.
        TestPortFolder folder;
        // A real device stands behind COM3, so a missing port cannot be what makes the open fail.
        PseudoTerminal terminal;
        folder.link("COM3", terminal.devicePath());
        auto listing = awaitTask(listUsbPorts());
        QVERIFY(listing.failedWith<StateError>());
        QVERIFY2(listing.errorText().contains(serial_bridge::libraryPath()), qPrintable(listing.errorText()));
        auto opening = awaitTask(openUsbPort(QStringLiteral("COM3"), {.settleMs = 0}));
        QVERIFY(opening.failedWith<StateError>());
        QVERIFY2(opening.errorText().contains(serial_bridge::libraryPath()), qPrintable(opening.errorText()));
    }

    void libraryWithoutTheExports()
    {
        // Another library under the bridge's name: it loads, but the export is not there.
        Dl_info info{};
        // dladdr names the file that zlibVersion was loaded from, so no library path has to be
        // fixed here.
        QVERIFY(dladdr(reinterpret_cast<void *>(&zlibVersion), &info) && info.dli_fname);
        // The link outlives this slot, so missingLibrary has to run earlier.
        QVERIFY(
            QFile::link(QString::fromLocal8Bit(info.dli_fname), m_programDir.filePath("libbrevado_serial_native.so")));
        app_paths::overrideProgramDir(m_programDir.path());
        QStringList names;
        try {
            listPorts(names);
            QFAIL("bound an export the library lacks");
        } catch (const StateError &error) {
            QVERIFY2(error.message().contains("brevado_query_devices"), qPrintable(error.message()));
        }
    }

    void boundOnceAndKept()
    {
        app_paths::overrideProgramDir(qEnvironmentVariable("BREVADO_BIN_DIR"));
        TestPortFolder folder;
        folder.link("COM2", "/dev/ttyS1");
        QStringList names;
        QCOMPARE(listPorts(names), DWORD(6));
        QCOMPARE(names, QStringList{"COM2"});
        // Bound: the program folder no longer matters.
        app_paths::overrideProgramDir(m_programDir.path());
        // This folder now holds the link to zlib, so binding again would fail on the missing
        // export. The same 6 shows that the first binding is still in use.
        QCOMPARE(listPorts(names), DWORD(6));
    }
};

QTEST_GUILESS_MAIN(TestSerialBridgeBinding)
#include "tst_serial_bridge_binding.moc"
