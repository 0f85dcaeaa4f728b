/*
 * Checks how a pedal in update mode is recognised, which firmware images are accepted, and how an
 * accepted image is sent. UpdatePedal joins a simulated pedal to a session over an in-memory link.
 * Its detect() has to run first, because sending is refused until the session knows that the pedal
 * is in update mode. An image then goes out as one supd command with the total size, followed by
 * upd commands with hexadecimal pieces, and each reply must confirm the running total. Tests alter
 * those replies, stop the transfer or break the link, and compare the commands sent, the progress
 * calls and the error.
 */
#include "await_task.h"
#include "firmware_image.h"
#include "pedal_sim/update_commands.h"
#include "pedal_sim_support.h"
#include "scripted_transport.h"
#include "services/quintavellor_usb/quintavellor_firmware.h"
#include "services/quintavellor_usb/quintavellor_service.h"

#include <QRegularExpression>
#include <QTest>

using namespace pedalsim;
using simtest::firmwareImage;

// Lets a Transport be stored in a QVariant, as the test data columns need. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Transport)

namespace {

using Session = QuintavellorUsbService;

// The model that the session checks images against; firmwareImage() puts this same name in its
// images unless told otherwise.
const QString kModel = QStringLiteral("Quintavellor PRO");
const QString kName = QStringLiteral(R"(root\sys\_name:{"value":"Quintavellor PRO"})");

// Builds a tree from lines in the form the pedal lists them, one node to a line.
ZarvoTree tree(const QStringList &lines)
{
    return ZarvoTree::parse(lines.join(QLatin1Char('\n')));
}

DeviceInfo pedalInfo()
{
    DeviceInfo info;
    info.key = QStringLiteral("COM3");
    info.model = kModel;
    info.name = kModel;
    info.firmware = QStringLiteral("2.5.3");
    info.live = true;
    return info;
}

// A pedal in update mode on an in-memory link, and a session over it that has run the update-mode
// check.
struct UpdatePedal
{
    // The members are initialised in the order they are declared, so engine exists before
    // addUpdateCommands uses it and link before the session's client takes it. Destruction runs
    // the other way, which ends the session before the link and the engine it talks to. The
    // responder captures this, so the object must stay where it was built.
    explicit UpdatePedal(UpdateSettings settings = {}, Transport transport = Transport::usb,
                         const QString &treeFile = QStringLiteral("update_mode.txt"))
        : engine(std::make_unique<PedalEngine>(PedalTree::fromFile(simtest::fixturePath(treeFile)))),
          record(addUpdateCommands(*engine, std::move(settings)))
    {
        link->setResponder(
            [this](const QString &command) { return QString::fromUtf8(simtest::reply(*engine, command)); });
        session = std::make_unique<Session>(std::make_unique<ZarvoClient>(link, 35000), pedalInfo(),
                                            Session::pollIntervalFor(transport), std::nullopt, transport);
    }

    // False means either that the check failed or that the pedal is not in update mode. Both leave
    // the session unable to send firmware.
    bool detect()
    {
        const auto outcome = awaitTask(session->detectUpdateMode());
        return outcome.ok() && *outcome.value;
    }

    // Sends the image; the progress calls are kept, and `stopAfter` pieces the cancel test answers
    // true.
    Outcome<void> send(const QByteArray &image, int stopAfter = -1)
    {
        // Clears the log so that sent() covers this transfer alone, without the browse made by
        // detect().
        engine->clearLog();
        progress.clear();
        // The first progress call, with 0 bytes confirmed, comes before any piece, hence "greater
        // than". With stopAfter 2 the list holds 1 entry after the start, 2 after the first piece
        // and 3 after the second, and 3 > 2 stops the transfer before the third. The default of -1
        // lets it run to the end.
        auto cancelled = [this, stopAfter] { return stopAfter >= 0 && progress.size() > stopAfter; };
        auto onProgress = [this](qint64 confirmed, qint64 size) { progress << qMakePair(confirmed, size); };
        return awaitTask(session->sendFirmware(image, cancelled, onProgress));
    }

    // The commands sent, with each piece shown as its size.
    QStringList sent() const
    {
        QStringList commands = engine->commands();
        for (QString &command : commands)
            if (command.startsWith(QLatin1String("upd ")))
                command = QStringLiteral("upd %1").arg((command.size() - 4) / 2);
        return commands;
    }

    // Declared first because the record, and through the responder the link, depend on it.
    std::unique_ptr<PedalEngine> engine;
    std::shared_ptr<UpdateRecord> record;
    std::shared_ptr<ScriptedTransport> link = ScriptedTransport::create();
    std::unique_ptr<Session> session;
    // One pair of confirmed bytes and total size for each progress call, in order; the cancel test
    // reads its length.
    QList<QPair<qint64, qint64>> progress;
};

} // namespace

// Recognising update mode, checking firmware images and sending them in pieces.
class TestQuintavellorFirmware : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Update mode needs the _upd node and no sign of a working pedal. A blank or null value gives
    // the default extension "upd", and other values are trimmed.
    void updateMode_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("extension"); // empty: not in update mode
        QTest::newRow("empty update node") << QStringList{kName, R"(root\sys\_upd:{"value":""})"} << "upd";
        QTest::newRow("blank update node") << QStringList{kName, R"(root\sys\_upd:{"value":"  "})"} << "upd";
        QTest::newRow("named extension") << QStringList{kName, R"(root\sys\_upd:{"value":" qvupd "})"} << "qvupd";
        QTest::newRow("null value") << QStringList{kName, R"(root\sys\_upd:{"value":null})"} << "upd";
        // The bare root\app folder does not count as a working pedal; a node below it does, as the
        // later rows show.
        QTest::newRow("folder root\\app alone")
            << QStringList{R"(root\app:{"value":null})", R"(root\sys\_upd:{"value":"x"})"} << "x";
        // Marker names must match in full: ir_lists is allowed beside _upd, while ir_list rules
        // update mode out.
        QTest::newRow("a name like a marker")
            << QStringList{R"(root\ir_lists:{"value":1})", R"(root\sys\_upd:{"value":"x"})"} << "x";
        QTest::newRow("without an update node") << QStringList{kName} << "";
        QTest::newRow("a block") << QStringList{R"(root\sys\_upd:{"value":""})", R"(root\app\drive:{"value":null})"}
                                 << "";
        QTest::newRow("settings") << QStringList{R"(root\sys\_upd:{"value":""})", R"(root\settings:{"value":null})"}
                                  << "";
        QTest::newRow("a setting") << QStringList{R"(root\sys\_upd:{"value":""})", R"(root\settings\misc:{"value":1})"}
                                   << "";
        QTest::newRow("presets") << QStringList{R"(root\sys\_upd:{"value":""})", R"(root\presets:{"value":[]})"} << "";
        QTest::newRow("models") << QStringList{R"(root\sys\_upd:{"value":""})", R"(root\nam_list:{"value":[]})"} << "";
        QTest::newRow("impulses") << QStringList{R"(root\sys\_upd:{"value":""})", R"(root\ir_list:{"value":[]})"} << "";
        // The value is cut off, so the line cannot be parsed. Its path still lies under root\app,
        // and that alone must be enough to rule update mode out.
        QTest::newRow("a rejected line") << QStringList{R"(root\sys\_upd:{"value":""})",
                                                        R"(root\app\amp\gain:{"value":)"}
                                         << "";
    }

    void updateMode()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, extension);
        // No extension at all and an empty one both become an empty string here, which the rows
        // use for "not in update mode".
        QCOMPARE(Session::_updateExtensionOf(tree(lines)).value_or(QString()), extension);
    }

    void theCheckReadsTheWholeTree()
    {
        UpdatePedal pedal;
        QVERIFY(pedal.detect());
        // One browse of the root is enough to decide, and the tree it returns stays with the
        // session, so later lookups need no further command.
        QCOMPARE(pedal.engine->commands(), QStringList{"browse root"});
        QVERIFY(pedal.session->updateMode());
        QCOMPARE(pedal.session->updateExtension.value_or(QString()), QStringLiteral("qvupd"));
        QVERIFY(pedal.session->rootTree && pedal.session->rootTree->node(QStringLiteral("root\\sys\\_upd")));
        QVERIFY(pedal.session->has(QStringLiteral("root\\sys\\_upd")));

        // A pedal in normal use gets a negative answer, yet its tree is kept too and has() can be
        // asked about it.
        UpdatePedal working({}, Transport::usb, QStringLiteral("quintavellor_pro.json"));
        QVERIFY(!working.detect());
        QVERIFY(!working.session->updateMode());
        QVERIFY(working.session->has(QStringLiteral("root\\app\\preset")));
    }

    // The limits themselves are accepted and one byte beyond either is refused. Within them, the
    // image must be a 64-bit little-endian ELF file for the right machine, and must carry the
    // model's name.
    void imageCheck_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("problem"); // empty: may be sent
        const qsizetype min = Session::minFirmwareBytes;
        const QString notFirmware =
            QStringLiteral("This is not a firmware for this pedal (it needs the model’s .qvupd file).");
        QTest::newRow("smallest") << firmwareImage(min) << kModel << "";
        QTest::newRow("one byte short") << firmwareImage(min - 1) << kModel
                                        << "The file is too small to be a firmware.";
        QTest::newRow("empty") << QByteArray() << kModel << "The file is too small to be a firmware.";
        QTest::newRow("largest") << firmwareImage(Session::maxFirmwareBytes) << kModel << "";
        QTest::newRow("one byte too many")
            << firmwareImage(Session::maxFirmwareBytes + 1) << kModel << "The file is too big to be a firmware.";
        // The arguments after the model set fields of the ELF header: the machine, then the class
        // (1 for 32-bit), then the byte order (2 for big-endian). Each row makes one of them wrong
        // and leaves the others right.
        QTest::newRow("another machine") << firmwareImage(min, kModel.toLatin1(), 0x3E) << kModel << notFirmware;
        QTest::newRow("32-bit") << firmwareImage(min, kModel.toLatin1(), 0xB7, 1) << kModel << notFirmware;
        QTest::newRow("big-endian") << firmwareImage(min, kModel.toLatin1(), 0xB7, 2, 2) << kModel << notFirmware;
        QByteArray zip = firmwareImage(min);
        // Overwrites the four ELF magic bytes with those of a zip file. The length stays the same,
        // so the size check still passes.
        zip.replace(0, 4, "PK\x03\x04");
        QTest::newRow("not ELF") << zip << kModel << notFirmware;
        QTest::newRow("another model") << firmwareImage(min, "Quintavellor CORE") << kModel
                                       << "This firmware is not for Quintavellor PRO.";
        // Spaces around the pedal's reported model must not make a matching image fail.
        QTest::newRow("model trimmed") << firmwareImage(min) << "  Quintavellor PRO "
                                       << "";
        // Without a known model there is no name to look for, so an image that carries none is
        // accepted.
        QTest::newRow("no model known") << firmwareImage(min, {}) << ""
                                        << "";
    }

    void imageCheck()
    {
        QFETCH(QByteArray, image);
        QFETCH(QString, model);
        QFETCH(QString, problem);
        QCOMPARE(Session::_imageProblem(image, model, QStringLiteral("qvupd")).value_or(QString()), problem);
    }

    void theSessionChecksForItsPedal()
    {
        UpdatePedal pedal;
        // An image with the wrong machine, used because its error text quotes the extension and so
        // shows which one the session holds.
        const QByteArray x86 = firmwareImage(Session::minFirmwareBytes, kModel.toLatin1(), 0x3E);
        // Before the check the extension is the default one.
        QCOMPARE(pedal.session->firmwareProblem(x86).value_or(QString()),
                 QStringLiteral("This is not a firmware for this pedal (it needs the model’s .upd file)."));
        QVERIFY(pedal.detect());
        QCOMPARE(pedal.session->firmwareProblem(x86).value_or(QString()),
                 QStringLiteral("This is not a firmware for this pedal (it needs the model’s .qvupd file)."));
        QVERIFY(!pedal.session->firmwareProblem(firmwareImage(Session::minFirmwareBytes)));
    }

    void anImageGoesInPiecesTheSizeThePedalAsks()
    {
        UpdatePedal pedal;
        QVERIFY(pedal.detect());
        const QByteArray image = firmwareImage(Session::minFirmwareBytes);
        QVERIFY(pedal.send(image).ok());
        QCOMPARE(pedal.record->installed, image);
        // 65,536 bytes: 14 pieces of 4492 bytes and one of 2648.
        QStringList expected{"supd 65536"};
        QList<QPair<qint64, qint64>> progress{{0, 65536}};
        // Runs for the 14 full pieces, from 4492 to 62888. The next step, 67380, is past the size,
        // so the last piece of 2648 bytes is added separately below.
        for (qint64 end = 4492; end < 65536; end += 4492) {
            expected << "upd 4492";
            progress << qMakePair(end, qint64(65536));
        }
        expected << "upd 2648";
        progress << qMakePair(qint64(65536), qint64(65536));
        QCOMPARE(pedal.sent(), expected);
        QCOMPARE(pedal.progress, progress);
        // Pieces are lower-case hexadecimal, two digits per byte.
        QCOMPARE(pedal.engine->commands()[1], QStringLiteral("upd ") + QString::fromLatin1(image.left(4492).toHex()));
    }

    void aSmallImageIsRefusedBeforeAnythingIsSent()
    {
        // An image of 10,000 bytes would go in pieces of 4492, 4492 and 1016 bytes, were it not far
        // too small for a firmware: the image check comes first.
        UpdatePedal pedal;
        QVERIFY(pedal.detect());
        const auto sent = pedal.send(firmwareImage(10'000));
        // A bad image is an ArgumentError, while a pedal in the wrong state gives a StateError;
        // callers can tell the two apart.
        QVERIFY(sent.failedWith<ArgumentError>());
        QCOMPARE(sent.errorText(), QStringLiteral("The file is too small to be a firmware."));
        QVERIFY(pedal.sent().isEmpty());
        QVERIFY(pedal.progress.isEmpty());
    }

    // Spaces and line ends around the reply are ignored. A size above 4492 is refused by name,
    // zero, negative numbers and words are unexpected replies, and an empty reply means that a
    // password is needed.
    void theReplyToTheStart_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error"); // empty: sent
        QTest::addColumn<int>("pieces");
        QTest::newRow("largest piece") << QByteArray(" 4492\r\n") << "" << 15;
        QTest::newRow("small pieces") << QByteArray("8192")
                                      << "The pedal asks for 8192-byte pieces: too big for this connection." << 0;
        QTest::newRow("one byte too large")
            << QByteArray("4493") << "The pedal asks for 4493-byte pieces: too big for this connection." << 0;
        QTest::newRow("zero") << QByteArray("0") << "Unexpected reply when starting the update: 0" << 0;
        QTest::newRow("negative") << QByteArray("-4") << "Unexpected reply when starting the update: -4" << 0;
        QTest::newRow("a word") << QByteArray(" busy ") << "Unexpected reply when starting the update: busy" << 0;
        QTest::newRow("empty") << QByteArray() << FirmwarePasswordNeeded().message() << 0;
    }

    void theReplyToTheStart()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        QFETCH(int, pieces);
        UpdatePedal pedal;
        QVERIFY(pedal.detect());
        Fault answer;
        answer.kind = FaultKind::Corrupt;
        answer.prefix = QStringLiteral("supd ");
        // The simulated pedal answers the start with 4492, and the fault puts the row's reply in
        // place of that text.
        answer.find = "4492";
        answer.replace = reply;
        pedal.engine->addFault(answer);
        const auto sent = pedal.send(firmwareImage(Session::minFirmwareBytes));
        QCOMPARE(sent.errorText(), error);
        QCOMPARE(pedal.sent().filter(QRegularExpression(QStringLiteral("^upd "))).size(), pieces);
        // The first progress call waits for an accepted start, so a refused start must leave no
        // progress at all.
        QCOMPARE(pedal.progress.isEmpty(), pieces == 0);
    }

    // Each reply has to give the total received so far, not the size of the piece: after the
    // second piece that is 8984. An empty reply is reported as 0, and a word is quoted as it came.
    void theReplyToAPiece_data()
    {
        QTest::addColumn<int>("piece");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error");
        const QString confirmed = QStringLiteral("The pedal confirmed %1 bytes instead of %2. Update stopped: the "
                                                 "installed firmware was not touched. Try again.");
        QTest::newRow("first piece, 0") << 1 << QByteArray("0") << confirmed.arg("0", "4492");
        QTest::newRow("first piece, empty") << 1 << QByteArray("") << confirmed.arg("0", "4492");
        QTest::newRow("second piece, short") << 2 << QByteArray(" 7000 ") << confirmed.arg("7000", "8984");
        QTest::newRow("second piece, a word") << 2 << QByteArray("error") << confirmed.arg("error", "8984");
        // At the last piece a plain 0 has its own meaning, that everything arrived but could not
        // be written. An empty reply there still gets the general message.
        QTest::newRow("last piece, 0") << 15 << QByteArray("0")
                                       << "The pedal received everything but could not write the firmware. Restart the "
                                          "pedal in update mode and try again.";
        QTest::newRow("last piece, empty") << 15 << QByteArray("") << confirmed.arg("0", "65536");
        QTest::newRow("last piece, short") << 15 << QByteArray("65535") << confirmed.arg("65535", "65536");
    }

    void theReplyToAPiece()
    {
        QFETCH(int, piece);
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        UpdatePedal pedal;
        QVERIFY(pedal.detect());
        // The pedal's right count for that piece becomes the reply under test.
        Fault answer;
        answer.kind = FaultKind::Corrupt;
        // The fault covers every upd command, so it must still be in force when the numbered piece
        // is answered. Earlier replies go through unchanged because they do not contain the total
        // searched for.
        answer.count = 0;
        answer.prefix = QStringLiteral("upd ");
        // The total after that piece, held to the image size: piece 2 gives 8984, while piece 15
        // would give 67380 and becomes 65536.
        answer.find = QByteArray::number(std::min<qint64>(qint64(piece) * 4492, Session::minFirmwareBytes));
        answer.replace = reply;
        pedal.engine->addFault(answer);
        const auto sent = pedal.send(firmwareImage(Session::minFirmwareBytes));
        QVERIFY(sent.failedWith<StateError>());
        QCOMPARE(sent.errorText(), error);
        // Nothing is sent after the piece that went wrong.
        QCOMPARE(pedal.sent().size(), 1 + piece);
        QCOMPARE(pedal.progress.size(), piece);
    }

    void aStopBetweenPieces()
    {
        UpdatePedal pedal;
        QVERIFY(pedal.detect());
        const auto sent = pedal.send(firmwareImage(Session::minFirmwareBytes), 2);
        QVERIFY(sent.failedWith<UpdateCancelled>());
        QCOMPARE(sent.errorText(), QStringLiteral("Update cancelled: the pedal’s firmware has not changed."));
        QCOMPARE(pedal.sent(), (QStringList{"supd 65536", "upd 4492", "upd 4492"}));
        // Nothing is installed until the whole image has arrived, which is what the message
        // promises the user.
        QCOMPARE(pedal.record->installed, QByteArray());
    }

    void aSessionClosedDuringTheUpdate()
    {
        UpdatePedal pedal;
        QVERIFY(pedal.detect());
        // Calls sendFirmware directly, as it needs its own progress callback, so the log has to be
        // cleared by hand.
        pedal.engine->clearLog();
        auto cancelled = [] { return false; };
        auto onProgress = [&pedal](qint64 confirmed, qint64) {
            // The opening call reports 0 and is passed over; closing there would end the transfer
            // before any piece. The session is closed from inside its own callback, and the send
            // must notice this before the next piece.
            if (confirmed > 0)
                pedal.session->dispose();
        };
        const auto sent =
            awaitTask(pedal.session->sendFirmware(firmwareImage(Session::minFirmwareBytes), cancelled, onProgress));
        QCOMPARE(sent.errorText(), QStringLiteral("Connection closed during the update."));
        QCOMPARE(pedal.sent(), (QStringList{"supd 65536", "upd 4492"}));
    }

    void refusedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QString>("treeFile");
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<QString>("error");
        QTest::newRow("not in update mode")
            << "quintavellor_pro.json" << Transport::usb << "The pedal is not in update mode.";
        QTest::newRow("over Bluetooth")
            << "update_mode.txt" << Transport::bluetooth
            << "Firmware can’t be sent over Bluetooth: connect the pedal with the USB cable.";
    }

    void refusedBeforeAnythingIsSent()
    {
        QFETCH(QString, treeFile);
        QFETCH(Transport, transport);
        QFETCH(QString, error);
        UpdatePedal pedal({}, transport, treeFile);
        // The result is ignored on purpose: it is false for the row with a working pedal and true
        // for the Bluetooth row.
        pedal.detect();
        // Even an image that fails its own check gets this answer first.
        const auto sent = pedal.send(QByteArray(10, 'x'));
        // Ten bytes would fail as an ArgumentError for their size, so a StateError proves that the
        // mode and the transport are checked before the image.
        QVERIFY(sent.failedWith<StateError>());
        QCOMPARE(sent.errorText(), error);
        QVERIFY(pedal.sent().isEmpty());
    }

    void aFailedLinkReachesTheCaller()
    {
        UpdatePedal pedal;
        QVERIFY(pedal.detect());
        // Without a responder the link has no answer to give, so the first command of the transfer
        // fails.
        pedal.link->setResponder({});
        const auto sent = pedal.send(firmwareImage(Session::minFirmwareBytes));
        QCOMPARE(sent.errorText(), QStringLiteral("no scripted reply for: supd 65536"));
        // The failure closes the client, and the caller receives the link's own error text.
        QVERIFY(pedal.session->client->closed());
        // The session itself is not failed: the firmware page shows the error.
        QVERIFY(!pedal.session->failed);
    }
};

// These tests need no window, so they run without a GUI application. The moc output is included
// after the class because the class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestQuintavellorFirmware)
#include "tst_quintavellor_firmware.moc"
