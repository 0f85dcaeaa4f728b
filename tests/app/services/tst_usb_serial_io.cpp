/*
 * Runs the Zarvo client over a serial link to a simulated pedal, covering normal reads and writes,
 * replies the link must tolerate and failures that must close the client. Each test gets its own
 * folder, pedal and pseudo-terminal front from init, then connects through connectClient and
 * usually injects a fault before its next command. Results are checked on the client's side and,
 * for writes, in the pedal's own tree and command log. A closed client must have let go of the
 * port, which several tests prove by connecting again.
 */
#include "await_task.h"
#include "pedal_sim/pty_front.h"
#include "pedal_sim_support.h"
#include "serial_ports.h"
#include "services/app_paths.h"
#include "services/usb_serial_io.h"
#include "services/zarvo_protocol.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace pedalsim;

namespace {

const QString namePath = QStringLiteral("root\\sys\\_name");
const QString gainPath = QStringLiteral("root\\app\\comp\\gain");

// The path is taken by value so that the coroutine keeps its own copy while suspended. The client
// is only a pointer and has to outlive the task.
QCoro::Task<Json> readValue(ZarvoClient *client, QString path)
{
    QCoro::Task<ZarvoTree> browsing = client->browse(path);
    const ZarvoTree tree = co_await browsing;
    // The node points into tree, so tree must stay alive until the value has been copied out.
    const ZarvoNode *node = tree.node(path);
    if (!node)
        throw FormatError(QStringLiteral("no node ") + path);
    co_return node->value().value_or(Json());
}

// Browses first because writeVerified takes a node, not a path. The result comes from the node it
// returns, so a test compares what the client holds after the write and not the argument it passed
// in.
QCoro::Task<Json> writeAndReadBack(ZarvoClient *client, QString path, Json value)
{
    QCoro::Task<ZarvoTree> browsing = client->browse(path);
    const ZarvoTree tree = co_await browsing;
    QCoro::Task<ZarvoNode> writing = client->writeVerified(*tree.node(path), value);
    const ZarvoNode written = co_await writing;
    co_return written.value().value_or(Json());
}

} // namespace

// ZarvoClient over the USB serial link, against the simulated pedal on a pseudo-terminal that
// the port folder names COM5.
class TestUsbSerialIo : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestPortFolder> m_folder;
    // The front keeps a raw pointer to this engine. It is declared after the engine, so it is also
    // destroyed before it.
    std::unique_ptr<PedalEngine> m_pedal;
    std::unique_ptr<PtyFront> m_front;

    // Gives nullptr when the port cannot be opened, after logging the reason. A shorter reply
    // timeout is worth passing only where the pedal is meant to stay silent.
    std::unique_ptr<ZarvoClient> connectClient(int replyTimeoutMs = 8000)
    {
        auto link = awaitTask(openUsbPort(QStringLiteral("COM5"), {.replyTimeoutMs = replyTimeoutMs, .settleMs = 0}));
        if (!link.ok())
            qWarning() << "open failed:" << link.errorText();
        return link.ok() ? std::make_unique<ZarvoClient>(*link.value, 35000) : nullptr;
    }

    void addFault(const QString &fault) { m_pedal->addFault(Fault::parse(fault)); }

private Q_SLOTS:
    void initTestCase() { app_paths::overrideProgramDir(qEnvironmentVariable("BREVADO_BIN_DIR")); }
    void cleanupTestCase() { app_paths::overrideProgramDir(QString()); }

    // Runs before every test and every data row, so neither faults nor written values carry over
    // from one to the next.
    void init()
    {
        m_folder = std::make_unique<TestPortFolder>();
        m_pedal = simtest::realisticPedal();
        m_front = std::make_unique<PtyFront>(m_pedal.get());
        // The pedal's own link is the port's entry in the folder.
        QVERIFY2(m_front->open(QDir(m_folder->path()).filePath(QStringLiteral("COM5"))),
                 qPrintable(m_front->errorString()));
    }

    void cleanup()
    {
        // The front goes first, since it uses the pedal and its link lies in the folder.
        m_front.reset();
        m_pedal.reset();
        m_folder.reset();
    }

    void listedAndBrowsed()
    {
        auto ports = awaitTask(listUsbPorts());
        QCOMPARE(ports.value, QStringList{"COM5"});
        auto targets = awaitTask(listUsbPortTargets());
        // A pseudo-terminal linked into the folder: a port to probe.
        QCOMPARE(targets.value, (UsbPortTargets{{"COM5", "CDC-ACM"}}));

        auto client = connectClient();
        QVERIFY(client);
        auto tree = awaitTask(client->browse(QStringLiteral("root\\sys")));
        QVERIFY2(tree.ok(), qPrintable(tree.errorText()));
        QCOMPARE(simtest::js(tree.value->node(namePath)->value().value()), QByteArray("\"Quintavellor PRO\""));
        QCOMPARE(simtest::js(tree.value->node(QStringLiteral("root\\sys\\alias"))->value().value()),
                 QByteArray("\"Stage left\""));
        QVERIFY(awaitTask(client->close()).ok());
        // Closed: the port opens again.
        QVERIFY(connectClient());
    }

    void wholeTree()
    {
        auto client = connectClient();
        auto tree = awaitTask(client->browse(QStringLiteral("root")));
        QVERIFY2(tree.ok(), qPrintable(tree.errorText()));
        // The expected count comes from the simulated pedal's own tree, so adding nodes there
        // needs no change here.
        QCOMPARE(tree.value->nodes().size(), m_pedal->tree().subtree(QStringLiteral("root")).size());
    }

    void writeConfirmed()
    {
        auto client = connectClient();
        auto written = awaitTask(writeAndReadBack(client.get(), gainPath, Json(9.5)));
        QVERIFY2(written.ok(), qPrintable(written.errorText()));
        QCOMPARE(simtest::js(*written.value), QByteArray("9.5"));
        // The client's answer alone could be an echo, so the value is also looked up in the pedal,
        // and the exact command in its log.
        QCOMPARE(simtest::js(m_pedal->tree().value(gainPath)), QByteArray("9.5"));
        QVERIFY(m_pedal->commands().contains(QStringLiteral("write root\\app\\comp\\gain:{\"value\":9.5}")));
    }

    void faultsTheLinkRidesOut_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("blank frames before the reply") << "noise,bytes=3";
        QTest::newRow("reply in pieces") << "split,bytes=7,ms=3";
        QTest::newRow("reply byte by byte") << "split,bytes=1";
        QTest::newRow("two replies in one read") << "duplicate";
        // 300 ms is well within the default reply timeout of 8000 ms.
        QTest::newRow("late reply") << "delay,ms=300";
    }
    void faultsTheLinkRidesOut()
    {
        QFETCH(QString, fault);
        auto client = connectClient();
        addFault(fault);
        auto value = awaitTask(readValue(client.get(), namePath));
        QVERIFY2(value.ok(), qPrintable(value.errorText()));
        QCOMPARE(simtest::js(*value.value), QByteArray("\"Quintavellor PRO\""));
        // Whatever the fault left on the line is gone before the next command.
        value = awaitTask(readValue(client.get(), QStringLiteral("root\\sys\\_ver")));
        QVERIFY2(value.ok(), qPrintable(value.errorText()));
        QCOMPARE(simtest::js(*value.value), QByteArray("\"2.5.3\""));
        value = awaitTask(writeAndReadBack(client.get(), gainPath, Json(3.0)));
        QVERIFY2(value.ok(), qPrintable(value.errorText()));
    }

    void garbageBeforeTheFrame()
    {
        // Bytes without a frame end come first: they join the reply's first line, which the
        // client then refuses.
        auto client = connectClient();
        Fault garbage;
        garbage.kind = FaultKind::Corrupt;
        // Replacing "root" with itself behind extra bytes leaves the path intact and puts the
        // garbage in front of it, with no line end between them.
        garbage.find = "root";
        garbage.replace = "\x1b[0m\xff~root";
        m_pedal->addFault(garbage);
        auto value = awaitTask(readValue(client.get(), namePath));
        QVERIFY(value.failedWith<FormatError>());
        QVERIFY2(value.errorText().startsWith(QLatin1String("Risposta Zarvo incompleta o estranea al percorso")),
                 qPrintable(value.errorText()));
        QVERIFY(client->closed());
        // The port was released: a new connection works.
        client = connectClient();
        QVERIFY(client);
        QVERIFY(awaitTask(readValue(client.get(), namePath)).ok());
    }

    void blankFramesOnlyGiveAnEmptyReply()
    {
        auto client = connectClient();
        addFault(QStringLiteral("blank"));
        // Uses command directly to see the raw reply: blank frames alone count as a successful,
        // empty answer, not as a timeout.
        auto reply = awaitTask(client->command(QStringLiteral("browse root\\sys\\_name")));
        QVERIFY2(reply.ok(), qPrintable(reply.errorText()));
        QCOMPARE(*reply.value, QString());
    }

    void silentPedal()
    {
        auto client = connectClient(1500);
        addFault(QStringLiteral("drop"));
        auto value = awaitTask(readValue(client.get(), namePath));
        QVERIFY(value.failedWith<TimeoutError>());
        // The message gives whole seconds, cut and not rounded: 1500 ms reads as 1 s. The count is
        // 0 because a dropped reply sends no blank lines either.
        QCOMPARE(value.errorText(),
                 QStringLiteral("Il pedale non ha risposto in 1 s (righe vuote ignorate: 0). Riconnetti USB."));
        QVERIFY(client->closed());
    }

    void endlessReply()
    {
        auto client = connectClient();
        addFault(QStringLiteral("flood"));
        auto value = awaitTask(readValue(client.get(), namePath));
        // The size limit has to end this one. A pedal that keeps sending is a format error, not a
        // timeout.
        QVERIFY(value.failedWith<FormatError>());
        QCOMPARE(value.errorText(), QStringLiteral("Risposta Zarvo troppo grande"));
        QVERIFY(client->closed());
    }

    void portDisappears()
    {
        // Set up before the fault, so that a path change during the hang-up is not missed.
        QSignalSpy moved(m_front.get(), &PtyFront::devicePathChanged);
        auto client = connectClient();
        QVERIFY(awaitTask(readValue(client.get(), namePath)).ok());
        // The pedal hangs up half-way through the reply, like a pulled cable.
        addFault(QStringLiteral("close"));
        auto value = awaitTask(readValue(client.get(), QStringLiteral("root\\sys\\alias")));
        QVERIFY(value.failedWith<StateError>());
        QCOMPARE(value.errorText(), QStringLiteral("Lettura USB fallita (31). Riconnetti il pedale."));
        QVERIFY(client->closed());
        // A closed client refuses further commands with its own message instead of repeating the
        // read error.
        QCOMPARE(awaitTask(client->browse(namePath)).errorText(),
                 QStringLiteral("Connection closed: reconnect the pedal"));
        // Plugged in again, under the same port name.
        QTRY_COMPARE(moved.size(), 1);
        client = connectClient();
        QVERIFY(client);
        QVERIFY(awaitTask(readValue(client.get(), namePath)).ok());
    }

    void portInUse()
    {
        auto client = connectClient();
        // The first client must stay alive through the second open, as it is what keeps the port
        // busy.
        QVERIFY(client);
        auto second = awaitTask(openUsbPort(QStringLiteral("COM5"), {.settleMs = 0}));
        QVERIFY(second.failedWith<StateError>());
        QCOMPARE(second.errorText(),
                 QStringLiteral("COM5 occupata o non accessibile. Chiudi Zarvo-Control e Brevado Update."));
        // The holder is not disturbed.
        QVERIFY(awaitTask(readValue(client.get(), namePath)).ok());
    }
};

QTEST_GUILESS_MAIN(TestUsbSerialIo)
#include "tst_usb_serial_io.moc"
