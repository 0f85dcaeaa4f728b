#include "await_task.h"
#include "fake_clock.h"
#include "serial_ports.h"
#include "services/app_paths.h"
#include "services/usb_serial_io.h"

#include <QElapsedTimer>
#include <QTest>

using namespace usb_serial;

namespace {

const QByteArray nameLine = R"(root\sys\_name:{"value":"Quintavellor"})";
const QByteArray zero(1, '\0');

QCoro::Task<QString> ask(std::shared_ptr<ZarvoTransport> link, QString command)
{
    QCoro::Task<QString> reply = link->request(command);
    co_return co_await reply;
}

QCoro::Task<> closeLink(std::shared_ptr<ZarvoTransport> link)
{
    QCoro::Task<> closing = link->close();
    co_await closing;
}

} // namespace

// The USB link over a pseudo-terminal, with the test playing the pedal.
class TestUsbSerialWindows : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestPortFolder> m_folder;
    PseudoTerminal *m_pty = nullptr;

    std::shared_ptr<ZarvoTransport> open(const QString &port = QStringLiteral("COM3"), UsbPortOptions options = {})
    {
        options.settleMs = 0;
        auto outcome = awaitTask(openUsbPort(port, options));
        if (!outcome.ok())
            qWarning() << "open failed:" << outcome.errorText();
        return outcome.ok() ? *outcome.value : nullptr;
    }

    // Opens a port once its previous open has ended.
    std::shared_ptr<ZarvoTransport> openWhenFree(const QString &port)
    {
        for (int i = 0; i < 200; ++i) {
            auto outcome = awaitTask(openUsbPort(port, {.settleMs = 0}));
            if (outcome.ok())
                return *outcome.value;
            if (!outcome.errorText().contains(QLatin1String("in corso")))
                qFatal("%s", qPrintable(outcome.errorText()));
            QTest::qWait(20);
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() { app_paths::overrideProgramDir(qEnvironmentVariable("BREVADO_BIN_DIR")); }
    void cleanupTestCase() { app_paths::overrideProgramDir(QString()); }

    void init()
    {
        m_folder = std::make_unique<TestPortFolder>();
        m_pty = &m_folder->plugTerminal(QStringLiteral("COM3"));
    }

    void cleanup() { m_folder.reset(); }

    void refusedPortNames_data()
    {
        QTest::addColumn<QString>("port");
        QTest::newRow("lower case") << "com3";
        QTest::newRow("trailing blank") << "COM3 ";
        QTest::newRow("no number") << "COM";
        QTest::newRow("letters") << "COMx";
        QTest::newRow("other digits") << QString::fromUtf8("COM\u0663");
        QTest::newRow("path") << "..\\COM3";
        QTest::newRow("empty") << "";
    }
    void refusedPortNames()
    {
        QFETCH(QString, port);
        auto outcome = awaitTask(openUsbPort(port));
        QVERIFY(outcome.failedWith<ArgumentError>());
        QCOMPARE(outcome.errorText(), QStringLiteral("Porta non valida"));
    }

    void twoDigitPortOpens()
    {
        m_folder->link(QStringLiteral("COM10"), m_pty->devicePath());
        ScriptedSerialPedal pedal(*m_pty, [](const QByteArray &) { return QList<QByteArray>{nameLine + '\0'}; });
        auto link = open(QStringLiteral("COM10"));
        QVERIFY(link);
        QCOMPARE(awaitTask(ask(link, QStringLiteral("browse root\\sys\\_name"))).value, QString::fromUtf8(nameLine));
        QCOMPARE(pedal.commands(), QList<QByteArray>{"browse root\\sys\\_name"});
        QVERIFY(awaitTask(closeLink(link)).ok());
    }

    void busyPort()
    {
        auto first = open();
        QVERIFY(first);
        auto outcome = awaitTask(openUsbPort(QStringLiteral("COM3"), {.settleMs = 0}));
        QVERIFY(outcome.failedWith<StateError>());
        QCOMPARE(outcome.errorText(),
                 QStringLiteral("COM3 occupata o non accessibile. Chiudi Zarvo-Control e Brevado Update."));
        QVERIFY(awaitTask(closeLink(first)).ok());
        QVERIFY(open());
    }

    void missingPort()
    {
        auto outcome = awaitTask(openUsbPort(QStringLiteral("COM4"), {.settleMs = 0}));
        QVERIFY(outcome.failedWith<StateError>());
        QCOMPARE(outcome.errorText(), QStringLiteral("Impossibile aprire COM4 (errore Windows 2)."));
    }

    void openInProgress()
    {
        auto first = openUsbPort(QStringLiteral("COM3"), {.settleMs = 200});
        auto second = awaitTask(openUsbPort(QStringLiteral("COM3"), {.settleMs = 0}));
        QVERIFY(second.failedWith<StateError>());
        QCOMPARE(second.errorText(), QStringLiteral("Apertura di COM3 in corso."));
        auto link = awaitTask(std::move(first));
        QVERIFY(link.ok());
        QVERIFY(awaitTask(closeLink(*link.value)).ok());
    }

    void openTimeoutClosesTheLateHandle()
    {
        FakeClock clock;
        auto first = openUsbPort(QStringLiteral("COM3"), {.settleMs = 1500, .clock = &clock});
        clock.advance(5500);
        auto outcome = awaitTask(std::move(first));
        QVERIFY(outcome.failedWith<TimeoutError>());
        QCOMPARE(outcome.errorText(), QStringLiteral("Apertura di COM3 scaduta."));
        // The worker is still settling the port: it stays "in progress" until it has ended and
        // its handle has been closed.
        auto again = awaitTask(openUsbPort(QStringLiteral("COM3"), {.settleMs = 0}));
        QCOMPARE(again.errorText(), QStringLiteral("Apertura di COM3 in corso."));
        auto link = openWhenFree(QStringLiteral("COM3"));
        QVERIFY(link);
        QVERIFY(awaitTask(closeLink(link)).ok());
    }

    void replies_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QString>("reply");
        QTest::newRow("one frame") << "browse root\\sys\\_name" << QList<QByteArray>{nameLine + '\0'}
                                   << QString::fromUtf8(nameLine);
        QTest::newRow("three blank frames, then the line")
            << "browse root\\sys\\_name" << QList<QByteArray>{QByteArray("\0 \0\r\n\0", 6) + nameLine + '\0'}
            << QString::fromUtf8(nameLine);
        QTest::newRow("frame split over reads")
            << "browse root\\sys\\_name" << QList<QByteArray>{nameLine.left(10), nameLine.mid(10), zero}
            << QString::fromUtf8(nameLine);
        QTest::newRow("two frames in one read")
            << "browse root" << QList<QByteArray>{QByteArray("root:{\"value\":1}\0root:{\"value\":2}\0", 34)}
            << "root:{\"value\":1}";
        QTest::newRow("blank reply to a write")
            << "write root\\a:{\"value\":1}" << QList<QByteArray>{" " + zero} << " ";
        QTest::newRow("reply kept untrimmed") << "browse root" << QList<QByteArray>{" root:{} " + zero} << " root:{} ";
        QTest::newRow("malformed UTF-8 replaced")
            << "browse root" << QList<QByteArray>{"root:\xff" + zero} << QString::fromUtf8("root:\uFFFD");
    }
    void replies()
    {
        QFETCH(QString, command);
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QString, reply);
        ScriptedSerialPedal pedal(*m_pty, [pieces](const QByteArray &) { return pieces; });
        auto link = open();
        auto outcome = awaitTask(ask(link, command));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(*outcome.value, reply);
        QCOMPARE(pedal.commands(), QList<QByteArray>{command.toUtf8()});
        QVERIFY(awaitTask(closeLink(link)).ok());
    }

    void onlyBlankFramesGiveAnEmptyReplyAfterQuiet()
    {
        ScriptedSerialPedal pedal(*m_pty, [](const QByteArray &) { return QList<QByteArray>{zero}; });
        auto link = open();
        QElapsedTimer timer;
        timer.start();
        auto outcome = awaitTask(ask(link, QStringLiteral("browse root\\x")));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(*outcome.value, QString());
        QVERIFY(timer.elapsed() >= 400);
        // The link stays usable.
        QVERIFY(awaitTask(ask(link, QStringLiteral("browse root\\y"))).ok());
    }

    void staleBytesBeforeTheCommandAreDropped()
    {
        ScriptedSerialPedal pedal(*m_pty, [](const QByteArray &) { return QList<QByteArray>{nameLine + '\0'}; });
        auto link = open();
        m_pty->write(QByteArray("garbage\0old reply\0tail", 22));
        QCOMPARE(awaitTask(ask(link, QStringLiteral("browse root\\sys\\_name"))).value, QString::fromUtf8(nameLine));
    }

    void timeouts_data()
    {
        QTest::addColumn<int>("replyTimeoutMs");
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QString>("error");
        QTest::newRow("silence, default 8 s")
            << 8000 << QList<QByteArray>{}
            << "Il pedale non ha risposto in 8 s (righe vuote ignorate: 0). Riconnetti USB.";
        QTest::newRow("three blank frames, then a line that never ends")
            << 1500 << QList<QByteArray>{QByteArray("\0\0\0root:", 8)}
            << "Il pedale non ha risposto in 1 s (righe vuote ignorate: 3). Riconnetti USB.";
    }
    void timeouts()
    {
        QFETCH(int, replyTimeoutMs);
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QString, error);
        ScriptedSerialPedal pedal(*m_pty, [pieces](const QByteArray &) { return pieces; });
        auto link = open(QStringLiteral("COM3"), {.replyTimeoutMs = replyTimeoutMs});
        auto outcome = awaitTask(ask(link, QStringLiteral("browse root")), 20000);
        QVERIFY(outcome.failedWith<TimeoutError>());
        QCOMPARE(outcome.errorText(), error);
        // The failed exchange closed the port: the next request fails without reaching it.
        outcome = awaitTask(ask(link, QStringLiteral("browse root")));
        QCOMPARE(outcome.errorText(), QStringLiteral("USB disconnessa: riconnetti il pedale."));
        QCOMPARE(pedal.commands().size(), 1);
        QVERIFY(open());
    }

    void aReplyOfExactlyTheLimit()
    {
        // 2 MiB, then the zero byte that ends the frame.
        ScriptedSerialPedal pedal(*m_pty, [](const QByteArray &) {
            return QList<QByteArray>{QByteArray(1024 * 1024, 'x'), QByteArray(1024 * 1024, 'y') + '\0'};
        });
        auto link = open();
        auto outcome = awaitTask(ask(link, QStringLiteral("browse root")));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(outcome.value->size(), 2 * 1024 * 1024);
    }

    void oversizedReply()
    {
        // 2 MiB and one byte without a zero byte.
        ScriptedSerialPedal pedal(*m_pty, [](const QByteArray &) {
            return QList<QByteArray>{QByteArray(1024 * 1024, 'x'), QByteArray(1024 * 1024 + 1, 'y')};
        });
        auto link = open();
        auto outcome = awaitTask(ask(link, QStringLiteral("browse root")));
        QVERIFY(outcome.failedWith<FormatError>());
        QCOMPARE(outcome.errorText(), QStringLiteral("Risposta Zarvo troppo grande"));
        QCOMPARE(awaitTask(ask(link, QStringLiteral("browse root"))).errorText(),
                 QStringLiteral("USB disconnessa: riconnetti il pedale."));
        QVERIFY(open());
    }

    void replyOfExactlyTheLimitPasses()
    {
        ScriptedSerialPedal pedal(
            *m_pty, [](const QByteArray &) { return QList<QByteArray>{QByteArray(2 * 1024 * 1024, 'z') + '\0'}; });
        auto link = open();
        auto outcome = awaitTask(ask(link, QStringLiteral("browse root")));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(outcome.value->size(), 2 * 1024 * 1024);
    }

    void framingErrorKeepsTheLink()
    {
        ScriptedSerialPedal pedal(*m_pty, [](const QByteArray &) { return QList<QByteArray>{nameLine + '\0'}; });
        auto link = open();
        auto outcome = awaitTask(ask(link, QStringLiteral("browse root\nbrowse root")));
        QVERIFY(outcome.failedWith<ArgumentError>());
        QCOMPARE(outcome.errorText(), QStringLiteral("È consentito un solo comando Zarvo per richiesta"));
        QVERIFY(pedal.commands().isEmpty());
        QVERIFY(awaitTask(ask(link, QStringLiteral("browse root\\sys\\_name"))).ok());
    }

    void portDisappears()
    {
        ScriptedSerialPedal pedal(*m_pty, [this](const QByteArray &) {
            QTimer::singleShot(50, [this] { m_pty->close(); });
            return QList<QByteArray>{nameLine.left(5)};
        });
        auto link = open();
        auto outcome = awaitTask(ask(link, QStringLiteral("browse root")));
        QVERIFY(outcome.failedWith<StateError>());
        QCOMPARE(outcome.errorText(), QStringLiteral("Lettura USB fallita (31). Riconnetti il pedale."));
        QCOMPARE(awaitTask(ask(link, QStringLiteral("browse root"))).errorText(),
                 QStringLiteral("USB disconnessa: riconnetti il pedale."));
    }

    void requestsRunOneAfterTheOther()
    {
        ScriptedSerialPedal pedal(*m_pty, [](const QByteArray &command) {
            return QList<QByteArray>{command.mid(7) + ":{\"value\":0}", zero};
        });
        auto link = open();
        auto a = ask(link, QStringLiteral("browse root\\a"));
        auto b = ask(link, QStringLiteral("browse root\\b"));
        auto c = ask(link, QStringLiteral("browse root\\c"));
        QCOMPARE(awaitTask(std::move(a)).value, QStringLiteral("root\\a:{\"value\":0}"));
        QCOMPARE(awaitTask(std::move(b)).value, QStringLiteral("root\\b:{\"value\":0}"));
        QCOMPARE(awaitTask(std::move(c)).value, QStringLiteral("root\\c:{\"value\":0}"));
        QCOMPARE(pedal.commands(), (QList<QByteArray>{"browse root\\a", "browse root\\b", "browse root\\c"}));
    }

    void closeLetsTheRunningExchangeEnd()
    {
        ScriptedSerialPedal pedal(*m_pty, [](const QByteArray &) { return QList<QByteArray>{nameLine, zero}; });
        auto link = open();
        auto running = ask(link, QStringLiteral("browse root\\sys\\_name"));
        auto queued = ask(link, QStringLiteral("browse root"));
        // Let the first exchange start before closing.
        QTRY_COMPARE(pedal.commands().size(), 1);
        auto closing = closeLink(link);
        auto secondClose = closeLink(link);
        QCOMPARE(awaitTask(std::move(running)).value, QString::fromUtf8(nameLine));
        QCOMPARE(awaitTask(std::move(queued)).errorText(), QStringLiteral("USB disconnessa: riconnetti il pedale."));
        QVERIFY(awaitTask(std::move(closing)).ok());
        QVERIFY(awaitTask(std::move(secondClose)).ok());
        QCOMPARE(pedal.commands().size(), 1);
        QCOMPARE(awaitTask(ask(link, QStringLiteral("browse root"))).errorText(),
                 QStringLiteral("USB disconnessa: riconnetti il pedale."));
        QVERIFY(open());
    }

    void droppedLinkReleasesThePort()
    {
        auto link = open();
        QVERIFY(link);
        link.reset();
        QVERIFY(open());
    }

    void portListing()
    {
        for (const char *name : {"COM11", "COM2", "COM10", "COM", "COM1a", "com5", "LPT1", "COM7 ", "XCOM8"})
            m_folder->link(QString::fromLatin1(name), QStringLiteral("/dev/null"));
        m_folder->unlink(QStringLiteral("COM3"));
        auto outcome = awaitTask(listUsbPorts());
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(*outcome.value, (QStringList{"COM2", "COM10", "COM11"}));
    }

    void portTargets()
    {
        m_folder->link(QStringLiteral("COM12"), QStringLiteral("/dev/brevado-gone"));
        auto outcome = awaitTask(listUsbPortTargets());
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        // The pseudo-terminal was linked by hand: a port to probe.
        const UsbPortTargets expected{{"COM3", "CDC-ACM"}, {"COM12", "/dev/brevado-gone"}};
        QCOMPARE(*outcome.value, expected);
    }

    void windowsTargets_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("enumerator");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("result");
        QTest::newRow("CH340 on USB") << "\\Device\\Serial2"
                                      << "USB"
                                      << "CH341SER_A64"
                                      << "USB-SERIAL";
        QTest::newRow("same target, other bus") << "\\Device\\Serial2"
                                                << "ACPI"
                                                << "CH341SER_A64"
                                                << "\\Device\\Serial2";
        QTest::newRow("FTDI bus, any case") << "\\device\\serial10"
                                            << "ftdibus"
                                            << "FTSER2K"
                                            << "USB-SERIAL";
        QTest::newRow("Silicon Labs") << "\\Device\\Serial0"
                                      << "USB"
                                      << "silabser"
                                      << "USB-SERIAL";
        QTest::newRow("WCH driver") << "\\Device\\Serial5"
                                    << "USB"
                                    << "wchusbser"
                                    << "USB-SERIAL";
        QTest::newRow("other driver") << "\\Device\\Serial5"
                                      << "USB"
                                      << "usbser"
                                      << "\\Device\\Serial5";
        QTest::newRow("native USB port") << "\\Device\\USBSER000"
                                         << "USB"
                                         << "usbser"
                                         << "\\Device\\USBSER000";
        QTest::newRow("not found") << "\\Device\\Serial1"
                                   << ""
                                   << ""
                                   << "\\Device\\Serial1";
        QTest::newRow("not only digits") << "\\Device\\Serial2x"
                                         << "USB"
                                         << "CH341SER"
                                         << "\\Device\\Serial2x";
    }
    void windowsTargets()
    {
        QFETCH(QString, target);
        QFETCH(QString, enumerator);
        QFETCH(QString, service);
        QFETCH(QString, result);
        QCOMPARE(windowsSerialTarget(target, enumerator, service), result);
    }

    void linuxTargets_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("enumerator");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("result");
        QTest::newRow("converter chip") << "/dev/ttyX"
                                        << "USB-SERIAL"
                                        << "ch341-uart"
                                        << "USB-SERIAL";
        QTest::newRow("modem class") << "/dev/ttyX"
                                     << "USB"
                                     << "cdc_acm"
                                     << "CDC-ACM";
        QTest::newRow("other USB driver") << "/dev/ttyX"
                                          << "USB"
                                          << "usb_serial_gadget"
                                          << "/dev/ttyX";
        QTest::newRow("linked by hand, off USB") << "/dev/null"
                                                 << ""
                                                 << ""
                                                 << "CDC-ACM";
        QTest::newRow("device gone") << "/dev/brevado-gone"
                                     << ""
                                     << ""
                                     << "/dev/brevado-gone";
    }
    void linuxTargets()
    {
        QFETCH(QString, target);
        QFETCH(QString, enumerator);
        QFETCH(QString, service);
        QFETCH(QString, result);
        QCOMPARE(linuxSerialTarget(target, enumerator, service), result);
    }
};

QTEST_GUILESS_MAIN(TestUsbSerialWindows)
#include "tst_usb_serial_windows.moc"
