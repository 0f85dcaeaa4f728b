#include "await_task.h"
#include "services/app_paths.h"
#include "services/quintavellor_usb/quintavellor_manager.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The route the README gives for a pedal on a serial port on Linux, end to end: the simulated
// pedal program on a pseudo-terminal linked into a port folder of its own, and the pedal manager
// with the system's own port listing and USB link, pointed at that folder.
class TestQuintavellorManagerProgram : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QProcess m_pedal;
    QByteArray m_previousFolder;

private Q_SLOTS:
    void initTestCase()
    {
        app_paths::overrideProgramDir(qEnvironmentVariable("BREVADO_BIN_DIR"));
        m_previousFolder = qgetenv("BREVADO_COM_PORTS_DIR");
    }

    void cleanupTestCase()
    {
        m_pedal.kill();
        m_pedal.waitForFinished();
        qputenv("BREVADO_COM_PORTS_DIR", m_previousFolder);
        app_paths::overrideProgramDir(QString());
    }

    void theReadmeRouteConnects()
    {
        // mkdir -p ~/brevado-ports
        const QString ports = QDir(m_home.path()).filePath(QStringLiteral("brevado-ports"));
        QVERIFY(QDir().mkpath(ports));
        // pedal_sim --no-tcp --pty ~/brevado-ports/COM7 &
        m_pedal.start(qEnvironmentVariable("BREVADO_PEDAL_SIM"), {QStringLiteral("--no-tcp"), QStringLiteral("--pty"),
                                                                  QDir(ports).filePath(QStringLiteral("COM7"))});
        QByteArray said;
        QVERIFY(QTest::qWaitFor(
            [&] {
                said += m_pedal.readAllStandardOutput();
                return said.contains("pty ") || m_pedal.state() == QProcess::NotRunning;
            },
            10000));
        QVERIFY2(said.contains("COM7 -> /dev/"), said.constData());

        // BREVADO_COM_PORTS_DIR=~/brevado-ports Brevado
        qputenv("BREVADO_COM_PORTS_DIR", QFile::encodeName(ports));
        QuintavellorUsbManager::Platform platform;
        platform.bluetooth = false;
        QuintavellorUsbManager manager(platform);
        QStringList log;
        manager.log = [&log](const QString &line) { log << line; };
        QVERIFY(awaitTask(manager.startScan(false), 30000).ok());
        const QList<DeviceInfo> found = manager.found().value();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().key, QStringLiteral("COM7"));
        QCOMPARE(found.first().model, QStringLiteral("Quintavellor PRO"));

        const auto session = awaitTask(manager.connect(found.first(), Transport::usb), 30000);
        QVERIFY2(session.ok(), qPrintable(session.errorText() + QLatin1Char('\n') + log.join(QLatin1Char('\n'))));
        QCOMPARE((*session.value)->info().key, QStringLiteral("COM7"));
        (*session.value)->dispose();
    }
};

QTEST_GUILESS_MAIN(TestQuintavellorManagerProgram)
#include "tst_quintavellor_manager_program.moc"
