#include "brevado_serial_native.h"
#include "serial_ports.h"

#include <QDir>
#include <QLibrary>
#include <QTest>

// The bridge as the app sees it: the library beside the program, each export bound by name.
class TestBrevadoSerialNative : public QObject
{
    Q_OBJECT

    QLibrary m_library;
    decltype(&brevado_configure_serial) configureSerial = nullptr;
    decltype(&brevado_open_serial) openSerial = nullptr;
    decltype(&brevado_purge) purge = nullptr;
    decltype(&brevado_query_devices) queryDevices = nullptr;
    decltype(&brevado_read) read = nullptr;
    decltype(&brevado_timeouts) timeouts = nullptr;
    decltype(&brevado_write) write = nullptr;

    std::unique_ptr<TestPortFolder> m_folder;
    PseudoTerminal *m_pty = nullptr;
    HANDLE m_port = INVALID_HANDLE_VALUE;

    template<typename F>
    void bind(F &function, const char *name)
    {
        function = reinterpret_cast<F>(m_library.resolve(name));
        QVERIFY2(function, name);
    }

    HANDLE open(const QString &path, DWORD &error)
    {
        error = 0xDEAD;
        return openSerial(reinterpret_cast<const WCHAR *>(path.utf16()), &error);
    }

    int configure(HANDLE port, const QString &mode, DWORD &error)
    {
        DCB dcb{};
        dcb.DCBlength = 28;
        error = 0xDEAD;
        return configureSerial(port, &dcb, reinterpret_cast<const WCHAR *>(mode.utf16()), &error);
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString dir = qEnvironmentVariable("BREVADO_BIN_DIR");
        QVERIFY2(!dir.isEmpty(), "BREVADO_BIN_DIR is not set");
        m_library.setFileName(QDir(dir).filePath(QStringLiteral("libbrevado_serial_native.so")));
        QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
        bind(configureSerial, "brevado_configure_serial");
        bind(openSerial, "brevado_open_serial");
        bind(purge, "brevado_purge");
        bind(queryDevices, "brevado_query_devices");
        bind(read, "brevado_read");
        bind(timeouts, "brevado_timeouts");
        bind(write, "brevado_write");
    }

    void init()
    {
        m_folder = std::make_unique<TestPortFolder>();
        m_pty = &m_folder->plugTerminal(QStringLiteral("COM10"));
    }

    void cleanup()
    {
        if (m_port != INVALID_HANDLE_VALUE)
            CloseHandle(m_port);
        m_port = INVALID_HANDLE_VALUE;
        m_folder.reset();
    }

    void exchangeFrames()
    {
        DWORD error = 0;
        m_port = open(QStringLiteral("\\\\.\\COM10"), error);
        QVERIFY(m_port != INVALID_HANDLE_VALUE);
        QCOMPARE(error, DWORD(0));
        QCOMPARE(configure(m_port,
                           QStringLiteral("baud=115200 parity=n data=8 stop=1 dtr=on rts=on xon=off octs=off odsr=off"),
                           error),
                 1);
        QCOMPARE(error, DWORD(0));
        COMMTIMEOUTS record{MAXDWORD, 0, 0, 0, 2000};
        error = 0xDEAD;
        QVERIFY(timeouts(m_port, &record, &error));
        QCOMPARE(error, DWORD(0));

        const QByteArray frame("browse root\\sys\\_name", 21);
        DWORD written = 0;
        error = 0xDEAD;
        QVERIFY(write(m_port, (frame + '\0').constData(), DWORD(frame.size() + 1), &written, &error));
        QCOMPARE(written, DWORD(frame.size() + 1));
        QCOMPARE(error, DWORD(0));
        QCOMPARE(m_pty->read(int(written)), frame + '\0');

        // Nothing has come yet: the read returns at once with no bytes.
        QByteArray buffer(32768, '\0');
        DWORD got = 99;
        QVERIFY(read(m_port, buffer.data(), 32768, &got, &error));
        QCOMPARE(got, DWORD(0));
        QCOMPARE(error, DWORD(0));

        const QByteArray reply("root\\sys\\_name:{\"value\":\"Quintavellor\"}\0", 40);
        m_pty->write(reply);
        QByteArray received;
        QTRY_VERIFY((read(m_port, buffer.data(), 32768, &got, &error), received += buffer.left(got)) == reply);

        m_pty->write("stale");
        COMSTAT status{};
        QTRY_VERIFY(ClearCommError(m_port, nullptr, &status) && status.cbInQue == 5);
        error = 0xDEAD;
        QVERIFY(purge(m_port, PURGE_TXCLEAR | PURGE_RXCLEAR, &error));
        QCOMPARE(error, DWORD(0));
        QVERIFY(read(m_port, buffer.data(), 32768, &got, &error));
        QCOMPARE(got, DWORD(0));
    }

    void openFailures()
    {
        DWORD error = 0;
        m_port = open(QStringLiteral("\\\\.\\COM10"), error);
        QVERIFY(m_port != INVALID_HANDLE_VALUE);
        // Held by someone else: access denied, the busy-port code.
        QCOMPARE(open(QStringLiteral("\\\\.\\COM10"), error), INVALID_HANDLE_VALUE);
        QCOMPARE(error, DWORD(5));
        QCOMPARE(open(QStringLiteral("\\\\.\\COM99"), error), INVALID_HANDLE_VALUE);
        QVERIFY(error != 0 && error != 0xDEAD);
    }

    void malformedModeKeepsThePortState()
    {
        DWORD error = 0;
        m_port = open(QStringLiteral("\\\\.\\COM10"), error);
        QCOMPARE(configure(m_port, QStringLiteral("baud=9600 parity=n data=8 stop=1"), error), 1);
        QCOMPARE(configure(m_port, QStringLiteral("baud=115200 data=nine"), error), 0);
        QCOMPARE(error, DWORD(87));
        DCB dcb{};
        QVERIFY(GetCommState(m_port, &dcb));
        QCOMPARE(dcb.BaudRate, DWORD(9600));
    }

    void failingCallsReportTheirCode()
    {
        COMMTIMEOUTS record{};
        DWORD error = 0xDEAD;
        QVERIFY(!timeouts(INVALID_HANDLE_VALUE, &record, &error));
        QCOMPARE(error, DWORD(6));
        error = 0xDEAD;
        QVERIFY(!purge(INVALID_HANDLE_VALUE, PURGE_RXCLEAR, &error));
        QCOMPARE(error, DWORD(6));
        DWORD count = 0;
        char byte = 0;
        error = 0xDEAD;
        QVERIFY(!read(INVALID_HANDLE_VALUE, &byte, 1, &count, &error));
        QCOMPARE(error, DWORD(6));
        error = 0xDEAD;
        QVERIFY(!write(INVALID_HANDLE_VALUE, &byte, 1, &count, &error));
        QCOMPARE(error, DWORD(6));
        QCOMPARE(configure(INVALID_HANDLE_VALUE, QStringLiteral("baud=9600"), error), 0);
        QCOMPARE(error, DWORD(6));
    }

    void deviceNames()
    {
        m_folder->link(QStringLiteral("COM2"), QStringLiteral("/dev/ttyS1"));
        std::vector<WCHAR> buffer(65536, 0);
        DWORD error = 0xDEAD;
        DWORD count = queryDevices(nullptr, buffer.data(), 65536, &error);
        QCOMPARE(error, DWORD(0));
        QCOMPARE(QString::fromUtf16(buffer.data(), count), QString::fromUtf16(u"COM10\0COM2\0\0", 12));

        count = queryDevices(u"COM2", buffer.data(), 65536, &error);
        QCOMPARE(QString::fromUtf16(buffer.data(), count), QString::fromUtf16(u"/dev/ttyS1\0\0", 12));
        // Too small for the list: no partial list, the system's code.
        std::fill(buffer.begin(), buffer.end(), u'x');
        QCOMPARE(queryDevices(nullptr, buffer.data(), 8, &error), DWORD(0));
        QCOMPARE(error, DWORD(122));
        QCOMPARE(queryDevices(u"COM3", buffer.data(), 65536, &error), DWORD(0));
        QCOMPARE(error, DWORD(2));
    }
};

QTEST_GUILESS_MAIN(TestBrevadoSerialNative)
#include "tst_brevado_serial_native.moc"
