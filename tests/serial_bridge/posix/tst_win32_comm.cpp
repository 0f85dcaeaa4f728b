#include "posix/win32_comm.h"
#include "serial_ports.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <thread>

namespace {

std::u16string wide(const QString &text)
{
    return text.toStdU16String();
}

HANDLE openPort(const QString &path, DWORD share = 0)
{
    return CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

DCB modeDcb(const QString &mode, bool *ok = nullptr)
{
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    const BOOL built = BuildCommDCBW(wide(mode).c_str(), &dcb);
    if (ok)
        *ok = built;
    return dcb;
}

bool configure(HANDLE port, const QString &mode = QStringLiteral("baud=115200 parity=n data=8 stop=1 xon=off"))
{
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    return GetCommState(port, &dcb) && BuildCommDCBW(wide(mode).c_str(), &dcb) && SetCommState(port, &dcb);
}

bool setTimeouts(HANDLE port, DWORD interval, DWORD multiplier, DWORD constant, DWORD writeConstant = 0)
{
    COMMTIMEOUTS timeouts{interval, multiplier, constant, 0, writeConstant};
    return SetCommTimeouts(port, &timeouts);
}

QByteArray readPort(HANDLE port, DWORD count, BOOL *ok = nullptr)
{
    QByteArray bytes(qsizetype(count), '\0');
    DWORD read = 0;
    const BOOL result = ReadFile(port, bytes.data(), count, &read, nullptr);
    if (ok)
        *ok = result;
    bytes.truncate(qsizetype(read));
    return bytes;
}

DWORD writePort(HANDLE port, const QByteArray &bytes, BOOL *ok = nullptr)
{
    DWORD written = 0;
    const BOOL result = WriteFile(port, bytes.constData(), DWORD(bytes.size()), &written, nullptr);
    if (ok)
        *ok = result;
    return written;
}

// The list a QueryDosDeviceW call stored, split at its NULs.
QStringList dosList(const char16_t *buffer, DWORD count)
{
    QStringList texts = QString::fromUtf16(buffer, qsizetype(count)).split(QChar(0));
    while (!texts.isEmpty() && texts.last().isEmpty())
        texts.removeLast();
    return texts;
}

} // namespace

class TestWin32Comm : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestPortFolder> m_folder;
    PseudoTerminal *m_pty = nullptr;
    HANDLE m_port = INVALID_HANDLE_VALUE;

    // A configured port COM3 on a fresh pseudo-terminal.
    HANDLE openConfigured()
    {
        m_port = openPort(QStringLiteral("\\\\.\\COM3"));
        if (m_port == INVALID_HANDLE_VALUE || !configure(m_port))
            qFatal("cannot open the test port");
        return m_port;
    }

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<TestPortFolder>();
        m_pty = &m_folder->plugTerminal(QStringLiteral("COM3"));
    }

    void cleanup()
    {
        if (m_port != INVALID_HANDLE_VALUE)
            CloseHandle(m_port);
        m_port = INVALID_HANDLE_VALUE;
        m_folder.reset();
    }

    void openNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<uint>("error");
        QTest::newRow("device path") << "\\\\.\\COM3" << 0u;
        QTest::newRow("bare name") << "COM3" << 0u;
        QTest::newRow("unknown port") << "\\\\.\\COM4" << uint(ERROR_FILE_NOT_FOUND);
        QTest::newRow("out of the folder") << "\\\\.\\..\\COM3" << uint(ERROR_FILE_NOT_FOUND);
        QTest::newRow("slash") << "COM3/x" << uint(ERROR_FILE_NOT_FOUND);
        QTest::newRow("dot dot") << ".." << uint(ERROR_FILE_NOT_FOUND);
        QTest::newRow("not a terminal") << "NOTTY" << uint(ERROR_FILE_NOT_FOUND);
        QTest::newRow("dangling link") << "COM9" << uint(ERROR_FILE_NOT_FOUND);
    }
    void openNames()
    {
        QFETCH(QString, path);
        QFETCH(uint, error);
        QFile plain(QDir(m_folder->path()).filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        m_folder->link(QStringLiteral("NOTTY"), plain.fileName());
        m_folder->link(QStringLiteral("COM9"), QStringLiteral("/dev/brevado-no-such-device"));
        SetLastError(12345);
        m_port = openPort(path);
        if (error == 0) {
            QVERIFY(m_port != INVALID_HANDLE_VALUE);
        } else {
            QCOMPARE(m_port, INVALID_HANDLE_VALUE);
            QCOMPARE(GetLastError(), DWORD(error));
        }
    }

    void openIsExclusive()
    {
        openConfigured();
        // A second open through another link to the same device is refused too.
        m_folder->link(QStringLiteral("COM7"), m_pty->devicePath());
        for (const QString &path : {QStringLiteral("COM3"), QStringLiteral("COM7")}) {
            QCOMPARE(openPort(path), INVALID_HANDLE_VALUE);
            QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
            QCOMPARE(openPort(path, FILE_SHARE_READ | FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
        }
        QVERIFY(CloseHandle(m_port));
        m_port = openPort(QStringLiteral("COM7"));
        QVERIFY(m_port != INVALID_HANDLE_VALUE);
    }

    void badHandles()
    {
        DCB dcb{};
        COMMTIMEOUTS timeouts{};
        DWORD count = 0;
        char byte = 0;
        for (HANDLE handle : {HANDLE(nullptr), INVALID_HANDLE_VALUE}) {
            QVERIFY(!CloseHandle(handle));
            QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
            QVERIFY(!GetCommState(handle, &dcb));
            QVERIFY(!SetCommState(handle, &dcb));
            QVERIFY(!SetCommTimeouts(handle, &timeouts));
            QVERIFY(!SetupComm(handle, 1, 1));
            QVERIFY(!PurgeComm(handle, PURGE_RXCLEAR));
            QVERIFY(!ClearCommError(handle, &count, nullptr));
            QVERIFY(!ReadFile(handle, &byte, 1, &count, nullptr));
            QVERIFY(!WriteFile(handle, &byte, 1, &count, nullptr));
            QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
        }
    }

    void modeText_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<uint>("baud");
        QTest::addColumn<int>("byteSize");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("dtr");
        QTest::addColumn<int>("rts");
        QTest::addColumn<bool>("xon");
        QTest::addColumn<bool>("cts");
        QTest::addColumn<bool>("dsr");
        QTest::newRow("lines on") << "baud=115200 parity=n data=8 stop=1 dtr=on rts=on xon=off octs=off odsr=off"
                                  << 115200u << 8 << int(NOPARITY) << int(ONESTOPBIT) << int(DTR_CONTROL_ENABLE)
                                  << int(RTS_CONTROL_ENABLE) << false << false << false;
        QTest::newRow("lines off") << "baud=115200 parity=n data=8 stop=1 dtr=off rts=off xon=off octs=off odsr=off"
                                   << 115200u << 8 << int(NOPARITY) << int(ONESTOPBIT) << int(DTR_CONTROL_DISABLE)
                                   << int(RTS_CONTROL_DISABLE) << false << false << false;
        QTest::newRow("port prefix, upper case, handshakes")
            << "COM3: BAUD=9600 PARITY=E DATA=7 STOP=2 DTR=HS RTS=HS XON=ON OCTS=ON ODSR=ON" << 9600u << 7
            << int(EVENPARITY) << int(TWOSTOPBITS) << int(DTR_CONTROL_HANDSHAKE) << int(RTS_CONTROL_HANDSHAKE) << true
            << true << true;
        QTest::newRow("110 baud takes two stop bits")
            << "baud=110" << 110u << 0 << 0 << int(TWOSTOPBITS) << 0 << 0 << false << false << false;
        QTest::newRow("other fields untouched") << "rts=tg parity=m" << 0u << 0 << int(MARKPARITY) << 0 << 0
                                                << int(RTS_CONTROL_TOGGLE) << false << false << false;
    }
    void modeText()
    {
        QFETCH(QString, mode);
        QFETCH(uint, baud);
        QFETCH(int, byteSize);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(int, dtr);
        QFETCH(int, rts);
        QFETCH(bool, xon);
        QFETCH(bool, cts);
        QFETCH(bool, dsr);
        bool ok = false;
        const DCB dcb = modeDcb(mode, &ok);
        QVERIFY(ok);
        QCOMPARE(dcb.DCBlength, DWORD(sizeof(DCB)));
        QCOMPARE(dcb.BaudRate, DWORD(baud));
        QCOMPARE(int(dcb.ByteSize), byteSize);
        QCOMPARE(int(dcb.Parity), parity);
        QCOMPARE(bool(dcb.fParity), parity != NOPARITY);
        QCOMPARE(int(dcb.StopBits), stopBits);
        QCOMPARE(int(dcb.fDtrControl), dtr);
        QCOMPARE(int(dcb.fRtsControl), rts);
        QCOMPARE(bool(dcb.fOutX), xon);
        QCOMPARE(bool(dcb.fInX), xon);
        QCOMPARE(bool(dcb.fOutxCtsFlow), cts);
        QCOMPARE(bool(dcb.fOutxDsrFlow), dsr);
        QVERIFY(dcb.fBinary);
    }

    void badModeText_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "   ";
        QTest::newRow("no value") << "baud115200";
        QTest::newRow("baud not a number") << "baud=fast";
        QTest::newRow("baud zero") << "baud=0";
        QTest::newRow("nine data bits") << "baud=9600 data=9";
        QTest::newRow("unknown parity") << "parity=x";
        QTest::newRow("three stop bits") << "stop=3";
        QTest::newRow("unknown key") << "baud=9600 speed=9600";
        QTest::newRow("dtr value") << "dtr=maybe";
        QTest::newRow("not ascii") << QString::fromUtf8("baud=9600 parity=\u00e9");
    }
    void badModeText()
    {
        QFETCH(QString, mode);
        DCB dcb{};
        dcb.DCBlength = sizeof(DCB);
        dcb.BaudRate = 4800;
        dcb.ByteSize = 8;
        SetLastError(0);
        QVERIFY(!BuildCommDCBW(wide(mode).c_str(), &dcb));
        QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
        QCOMPARE(dcb.BaudRate, DWORD(4800));
        QCOMPARE(int(dcb.ByteSize), 8);
    }

    void stateRoundTrip()
    {
        m_port = openPort(QStringLiteral("COM3"));
        QVERIFY(configure(m_port, QStringLiteral("baud=9600 parity=e data=7 stop=2 dtr=off rts=on xon=off")));
        DCB dcb{};
        QVERIFY(GetCommState(m_port, &dcb));
        QCOMPARE(dcb.BaudRate, DWORD(9600));
        QCOMPARE(int(dcb.ByteSize), 7);
        QCOMPARE(int(dcb.Parity), int(EVENPARITY));
        QCOMPARE(int(dcb.StopBits), int(TWOSTOPBITS));
        QCOMPARE(int(dcb.fDtrControl), int(DTR_CONTROL_DISABLE));
        QCOMPARE(int(dcb.fRtsControl), int(RTS_CONTROL_ENABLE));
        QVERIFY(configure(m_port));
        QVERIFY(GetCommState(m_port, &dcb));
        QCOMPARE(dcb.BaudRate, DWORD(115200));
        QCOMPARE(int(dcb.ByteSize), 8);
        QCOMPARE(int(dcb.Parity), int(NOPARITY));
        QCOMPARE(int(dcb.StopBits), int(ONESTOPBIT));
    }

    void refusedStates_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("rate the terminal lacks") << "baud=12345";
        QTest::newRow("one and a half stop bits with eight data bits") << "data=8 stop=1.5";
    }
    void refusedStates()
    {
        QFETCH(QString, mode);
        openConfigured();
        QVERIFY(!configure(m_port, mode));
        QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
        DCB dcb{};
        QVERIFY(GetCommState(m_port, &dcb));
        QCOMPARE(dcb.BaudRate, DWORD(115200));
        QCOMPARE(int(dcb.StopBits), int(ONESTOPBIT));
    }

    void rawBytesBothWays()
    {
        openConfigured();
        QVERIFY(setTimeouts(m_port, 0, 0, 2000));
        // Control characters, line ends, zero bytes and high bytes pass untouched, and nothing
        // is echoed back.
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        m_pty->write(all);
        QCOMPARE(readPort(m_port, 256), all);
        QCOMPARE(writePort(m_port, all), DWORD(256));
        QCOMPARE(m_pty->read(256), all);
        QCOMPARE(m_pty->drain(), QByteArray());
    }

    void immediateReads()
    {
        openConfigured();
        QVERIFY(setTimeouts(m_port, MAXDWORD, 0, 0));
        BOOL ok = FALSE;
        QCOMPARE(readPort(m_port, 32768, &ok), QByteArray());
        QVERIFY(ok);
        m_pty->write("abc");
        QByteArray got;
        QTRY_VERIFY((got += readPort(m_port, 32768)) == "abc");
    }

    void firstBytesRead()
    {
        openConfigured();
        QVERIFY(setTimeouts(m_port, MAXDWORD, MAXDWORD, 150));
        QElapsedTimer timer;
        timer.start();
        BOOL ok = FALSE;
        QCOMPARE(readPort(m_port, 100, &ok), QByteArray());
        QVERIFY(ok);
        QVERIFY(timer.elapsed() >= 140);

        QVERIFY(setTimeouts(m_port, MAXDWORD, MAXDWORD, 10000));
        std::thread later([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            m_pty->write("xy");
        });
        const QByteArray got = readPort(m_port, 100);
        later.join();
        QCOMPARE(got, QByteArray("xy"));
    }

    void totalTimeout()
    {
        openConfigured();
        QVERIFY(setTimeouts(m_port, 0, 10, 100));
        m_pty->write("abc");
        QElapsedTimer timer;
        timer.start();
        BOOL ok = FALSE;
        QCOMPARE(readPort(m_port, 10, &ok), QByteArray("abc"));
        QVERIFY(ok);
        QVERIFY(timer.elapsed() >= 190);
    }

    void intervalTimeout()
    {
        openConfigured();
        QVERIFY(setTimeouts(m_port, 50, 0, 0));
        std::thread later([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            m_pty->write("abc");
        });
        // No byte yet: the interval does not run, the read waits for the first one.
        const QByteArray got = readPort(m_port, 10);
        later.join();
        QCOMPARE(got, QByteArray("abc"));
    }

    void noTimeoutsWaitForTheCount()
    {
        openConfigured();
        QVERIFY(setTimeouts(m_port, 0, 0, 0));
        std::thread later([this] {
            m_pty->write("ab");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            m_pty->write("cde");
        });
        const QByteArray got = readPort(m_port, 5);
        later.join();
        QCOMPARE(got, QByteArray("abcde"));
    }

    void writeTimeoutGivesPartialCount()
    {
        openConfigured();
        QVERIFY(setTimeouts(m_port, MAXDWORD, 0, 0, 200));
        // Nobody reads the other end, so its queue fills up.
        const QByteArray big(4 * 1024 * 1024, 'x');
        BOOL ok = FALSE;
        const DWORD written = writePort(m_port, big, &ok);
        QVERIFY(ok);
        QVERIFY(written > 0);
        QVERIFY(written < DWORD(big.size()));
    }

    void purgeReceive()
    {
        openConfigured();
        QVERIFY(setTimeouts(m_port, MAXDWORD, 0, 0));
        m_pty->write("stale");
        DWORD errors = 99;
        COMSTAT status{};
        QTRY_VERIFY(ClearCommError(m_port, &errors, &status) && status.cbInQue == 5);
        QCOMPARE(errors, DWORD(0));
        QVERIFY(PurgeComm(m_port, PURGE_RXCLEAR));
        QCOMPARE(readPort(m_port, 100), QByteArray());
        QVERIFY(PurgeComm(m_port, PURGE_TXCLEAR | PURGE_RXCLEAR));
        QVERIFY(PurgeComm(m_port, PURGE_TXABORT | PURGE_RXABORT));
        QVERIFY(!PurgeComm(m_port, 0x10));
        QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
    }

    void timeoutRecords()
    {
        openConfigured();
        QVERIFY(!setTimeouts(m_port, MAXDWORD, MAXDWORD, MAXDWORD));
        QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
        QVERIFY(!SetCommTimeouts(m_port, nullptr));
        QVERIFY(SetupComm(m_port, 262144, 16384));
    }

    void deviceGoesAway()
    {
        openConfigured();
        QVERIFY(setTimeouts(m_port, MAXDWORD, 0, 0, 2000));
        m_pty->close();
        BOOL ok = TRUE;
        readPort(m_port, 100, &ok);
        QVERIFY(!ok);
        QCOMPARE(GetLastError(), ERROR_GEN_FAILURE);
        writePort(m_port, "x", &ok);
        QVERIFY(!ok);
        QCOMPARE(GetLastError(), ERROR_GEN_FAILURE);
        DWORD errors = 0;
        QVERIFY(!ClearCommError(m_port, &errors, nullptr));
        QVERIFY(CloseHandle(m_port));
        m_port = INVALID_HANDLE_VALUE;
    }

    void dosDevices()
    {
        m_folder->link(QStringLiteral("COM11"), QStringLiteral("/dev/ttyACM0"));
        m_folder->link(QStringLiteral("LPT1"), QStringLiteral("ttyS0"));
        char16_t buffer[256] = {};
        DWORD count = QueryDosDeviceW(nullptr, buffer, 256);
        QCOMPARE(dosList(buffer, count), QStringList({"COM11", "COM3", "LPT1"}));
        QCOMPARE(count, DWORD(QStringLiteral("COM11 COM3 LPT1 ").size() + 1));

        count = QueryDosDeviceW(u"COM3", buffer, 256);
        QCOMPARE(dosList(buffer, count), QStringList{m_pty->devicePath()});
        QCOMPARE(count, DWORD(m_pty->devicePath().size() + 2));
        count = QueryDosDeviceW(u"LPT1", buffer, 256);
        QCOMPARE(dosList(buffer, count), QStringList{m_folder->path() + "/ttyS0"});

        QCOMPARE(QueryDosDeviceW(u"COM4", buffer, 256), DWORD(0));
        QCOMPARE(GetLastError(), ERROR_FILE_NOT_FOUND);
        QCOMPARE(QueryDosDeviceW(nullptr, buffer, 10), DWORD(0));
        QCOMPARE(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    }

    void missingFolderListsNothing()
    {
        qputenv("BREVADO_COM_PORTS_DIR", "/nonexistent/brevado-ports");
        char16_t buffer[16] = {};
        QCOMPARE(QueryDosDeviceW(nullptr, buffer, 16), DWORD(1));
        QCOMPARE(dosList(buffer, 1), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestWin32Comm)
#include "tst_win32_comm.moc"
