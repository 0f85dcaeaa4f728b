/*
 * Downloads list items from a simulated pedal and checks the bytes, name, extension and errors
 * that come back. Each test builds a LiveSession, may change its tree or add faults, starts it,
 * and then compares a download with what the simulator's own tree holds. The count of dread
 * commands shows how far a read went and whether anything was sent at all. The session's
 * exclusiveBusy and backupRunning flags keep library operations apart, so the tests also check
 * that a download, finished or failed, leaves the session as it should.
 */
#include "live_session.h"
#include "services/gunzip_io.h"

#include <QTest>

using namespace simtest;
using namespace pedal_content;

namespace {

const QString kPresets = QStringLiteral("root\\presets");
const QString kZramps = QStringLiteral("root\\zramp_list");
const QString kIrs = QStringLiteral("root\\ir_list");

// A slot's bytes as the pedal sends them: padded with zeros to the list's size.
QByteArray padded(LiveSession &pedal, const QString &list, int slot)
{
    // The tree's data can be shorter than the slot, whose full length is the list's size
    // attribute. The difference is made up with zeros, and data already that long gets none.
    const QByteArray data = pedal.engine->tree().listSlots(list)[slot].data;
    return data + QByteArray(pedal.engine->tree().listAttribute(list, "size") - data.size(), '\0');
}

// Counts the chunk requests among the commands sent. The caret and the trailing space limit the
// match to commands that begin with the whole word dread.
int dreads(const LiveSession &pedal)
{
    return int(pedal.sent().filter(QRegularExpression(QStringLiteral("^dread "))).size());
}

} // namespace

class TestQuintavellorFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void downloadsGiveEachKindOfFileAsTheComputerKeepsIt_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("extension");
        // The exact number of dread commands expected, or -1 where the row leaves the count
        // unchecked. A list of full-size files is read to its end, zeros included, as with the 256
        // chunks of the zramp row, while the preset needs just 3.
        QTest::addColumn<int>("chunksRead");
        QTest::newRow("preset") << kPresets << 1 << "pst" << 3;
        QTest::newRow("amp model") << "root\\nam_amp" << 3 << "nam" << -1;
        QTest::newRow("gzipped drive model") << "root\\nam_drive" << 0 << "nam" << 2;
        QTest::newRow("parametric container") << "root\\nam_pamp" << 1 << "pnam" << -1;
        QTest::newRow("amp-model file") << kZramps << 1 << "zramp" << 256;
        QTest::newRow("impulse response") << kIrs << 3 << "wav" << 16;
    }
    void downloadsGiveEachKindOfFileAsTheComputerKeepsIt()
    {
        QFETCH(QString, list);
        QFETCH(int, slot);
        QFETCH(QString, extension);
        QFETCH(int, chunksRead);
        LiveSession pedal;
        QVERIFY(pedal.start());
        QList<double> progress;
        const auto file =
            awaitTask(pedal.session->downloadListItem(list, slot, [&progress](double f) { progress.append(f); }));
        QVERIFY2(file.ok(), qPrintable(file.errorText()));
        const QByteArray stored = pedal.engine->tree().listSlots(list)[slot].data;
        QCOMPARE(file.value->name, pedal.engine->tree().listSlots(list)[slot].name);
        QCOMPARE(file.value->extension, extension);
        // The expected bytes depend on the kind of file: an impulse response is wrapped as a 48000
        // Hz WAV, a zramp file keeps its padding, a gzipped model comes back unpacked, and the
        // rest comes back as stored, without padding. The gzip case is told by the two magic bytes
        // and not by the extension, which is plain "nam" for it too.
        if (extension == QLatin1String("wav"))
            QCOMPARE(file.value->bytes, floatWav(padded(pedal, list, slot), 48000));
        else if (extension == QLatin1String("zramp"))
            QCOMPARE(file.value->bytes, padded(pedal, list, slot));
        else if (stored.startsWith("\x1f\x8b"))
            QCOMPARE(file.value->bytes, *gunzipBytes(stored, pedal.engine->tree().listAttribute(list, "size")));
        else
            QCOMPARE(file.value->bytes, stored);
        if (chunksRead > 0)
            QCOMPARE(dreads(pedal), chunksRead);
        // Progress may repeat a value but not go back. Calling last() also relies on at least one
        // progress call having been made.
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QVERIFY(progress.last() <= 1.0);
        // The flag has to be free again, or the next library operation would be refused.
        QVERIFY(!pedal.session->exclusiveBusy);
    }

    void aWavListGivesTheRateItsItemTypeCarries()
    {
        LiveSession pedal;
        // Rewrites the item type in the replies to browsing this list, so that it names 44100
        // instead of 48000. The fault is in place before start(), so a browse made while starting
        // is altered as well.
        pedal.engine->addFault(
            pedalsim::Fault::parse(QStringLiteral("corrupt,count=0,prefix=browse root\\ir_list,find=wav_48000,replace="
                                                  "wav_44100")));
        QVERIFY(pedal.start());
        const auto file = awaitTask(pedal.session->downloadListItem(kIrs, 0));
        QVERIFY(file.ok());
        // Bytes 24 to 27 of a WAV header hold the sample rate, lowest byte first: 44100 is 0xAC44,
        // hence 44 ac 00 00. The header takes 44 bytes and the samples follow it.
        QCOMPARE(file.value->bytes.mid(24, 4), QByteArray("\x44\xac\x00\x00", 4));
        QCOMPARE(file.value->bytes.size(), 44 + 32768);
    }

    void aGzipLookingFileThatDoesNotUnpackComesBackAsRead()
    {
        LiveSession pedal([](pedalsim::PedalTree &tree) {
            // The data begins with the gzip magic bytes but holds no valid stream, so unpacking is
            // tried and fails.
            tree.setSlot(QStringLiteral("root\\nam_pamp"), 2, {QStringLiteral("Half Packed"), "\x1f\x8b\x08 not gzip"});
        });
        QVERIFY(pedal.start());
        const auto file = awaitTask(pedal.session->downloadByName(LibraryKind::parametricAmps, "Half Packed"));
        QVERIFY(file.ok());
        // The added ".gz" tells the user that the file is still packed; a model that unpacks gets
        // the plain extension.
        QCOMPARE(file.value->extension, QStringLiteral("pnam.gz"));
        // Both chunks as received, the all-zero one that ended the reading included.
        QCOMPARE(file.value->bytes, padded(pedal, QStringLiteral("root\\nam_pamp"), 2).left(8192));
    }

    // The three rows are a slot inside the list with no file in it, a slot number past the end,
    // and a list the pedal does not have. The last two share one error text.
    void slotsThatCannotBeDownloadedFailBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty slot") << kPresets << 3 << "This place on the pedal is empty.";
        QTest::newRow("outside the list") << kPresets << 16 << "This list cannot be read from the pedal.";
        QTest::newRow("unknown list") << "root\\nothing" << 0 << "This list cannot be read from the pedal.";
    }
    void slotsThatCannotBeDownloadedFailBeforeAnythingIsSent()
    {
        QFETCH(QString, list);
        QFETCH(int, slot);
        QFETCH(QString, error);
        LiveSession pedal;
        QVERIFY(pedal.start());
        // Even while another library operation runs.
        pedal.session->exclusiveBusy = true;
        // With the busy flag set, an error about the slot instead of "Already in progress" shows
        // that the slot is checked before the flag.
        QCOMPARE(awaitTask(pedal.session->downloadListItem(list, slot)).errorText(), error);
        QVERIFY(pedal.sent().isEmpty());
    }

    void oneLibraryOperationAtATime()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        pedal.session->backupRunning = true;
        QCOMPARE(awaitTask(pedal.session->downloadPresetSlot(0)).errorText(), QStringLiteral("Already in progress"));
        pedal.session->backupRunning = false;
        // Started without waiting for it, so that it is still running when the second download is
        // asked for. The earlier case sets a flag by hand; this one relies on the flag a real
        // download takes.
        auto first = startTask(pedal.session->downloadListItem(kZramps, 1));
        QCOMPARE(awaitTask(pedal.session->downloadPresetSlot(0)).errorText(), QStringLiteral("Already in progress"));
        QVERIFY(LiveSession::waitFor([&first] { return first.done(); }));
        QVERIFY(first.outcome->ok());
        // The same request that was refused twice now succeeds, so neither refusal left anything
        // locked.
        QVERIFY(awaitTask(pedal.session->downloadPresetSlot(0)).ok());
    }

    void downloadsByNameFindTheFirstSlotOfThatName()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        const auto found = awaitTask(pedal.session->downloadByName(LibraryKind::drives, QStringLiteral("Goldfinch")));
        QVERIFY(found.ok());
        QCOMPARE(found.value->name, QStringLiteral("Goldfinch"));
        // A name that no slot carries gives an error that quotes the name.
        QCOMPARE(awaitTask(pedal.session->downloadByName(LibraryKind::drives, QStringLiteral("klon-ish"))).errorText(),
                 QStringLiteral("“klon-ish” is not on the pedal."));
    }

    void theAmpListIsFoundThroughEitherModelNode()
    {
        LiveSession pedal([](pedalsim::PedalTree &tree) {
            // The node is copied out before it is removed, then put back under the other path. The
            // list must still be found from the same content.
            const Json amp = *tree.meta(QStringLiteral("root\\app\\amp\\model"));
            tree.removeNode(QStringLiteral("root\\app\\amp\\model"));
            tree.putNode(QStringLiteral("root\\app\\amp\\amp"), amp);
        });
        QVERIFY(pedal.start());
        QCOMPARE(pedal.session->listRefFor(LibraryKind::amps), QStringLiteral("root\\nam_amp"));
    }

    // Passing the expected name to _readListItem turns on the check of each reply's index; without
    // a name the same wrong index is accepted.
    void aKnownNameChecksEveryChunkReply()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        // With skip=1 the first chunk reply passes untouched and the second has its index changed
        // from 1 to 2. The checked read therefore stops after two dread commands.
        const QString corrupt = QStringLiteral("corrupt,skip=1,prefix=dread root\\zramp_list,find=\"index\":1,replace="
                                               "\"index\":2");
        pedal.engine->addFault(pedalsim::Fault::parse(corrupt));
        const auto checked = awaitTask(pedal.session->_readListItem(kZramps, 1, QStringLiteral("Marlow Stack")));
        QCOMPARE(checked.errorText(), QStringLiteral("Unexpected reply from the pedal."));
        QCOMPARE(dreads(pedal), 2);
        // Added again so that the read without a name meets the same altered reply.
        pedal.engine->addFault(pedalsim::Fault::parse(corrupt));
        const auto unchecked = awaitTask(pedal.session->_readListItem(kZramps, 1));
        QVERIFY(unchecked.ok());
        QCOMPARE(unchecked.value->bytes, padded(pedal, kZramps, 1));
    }

    void aTransferCutShortFailsAndLeavesTheSession_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("slot");
        // An empty error marks the row where the download is expected to succeed. For rows that
        // end the session the text is not compared, just the failure itself.
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("sessionEnds");
        QTest::newRow("no first chunk") << "blank,prefix=dread" << kPresets << 1 << "The pedal did not send the file: —"
                                        << false;
        QTest::newRow("full-size list cut short")
            << "blank,skip=2,prefix=dread" << kZramps << 1 << "Unexpected reply from the pedal." << false;
        // A blank reply after the first chunk counts as the end of the file in a list of this
        // kind, so the result is the first 4096 bytes. In the full-size list a blank reply is an
        // error.
        QTest::newRow("zero-ended list cut short") << "blank,skip=1,prefix=dread" << kPresets << 1 << "" << false;
        QTest::newRow("reply dropped") << "drop,skip=2,prefix=dread" << kZramps << 1 << "timeout" << true;
        QTest::newRow("link closed") << "close,skip=2,prefix=dread" << kZramps << 1 << "closed" << true;
    }
    void aTransferCutShortFailsAndLeavesTheSession()
    {
        QFETCH(QString, fault);
        QFETCH(QString, list);
        QFETCH(int, slot);
        QFETCH(QString, error);
        QFETCH(bool, sessionEnds);
        LiveSession pedal;
        // Set before start() and kept short, so that the dropped reply is noticed after half a
        // second.
        pedal.replyTimeoutMs = 500;
        QVERIFY(pedal.start());
        // Taken before the fault, to show later that a failed download does not alter the lists,
        // even when the session ends.
        const PedalLists lists = pedal.session->lists;
        pedal.engine->addFault(pedalsim::Fault::parse(fault));
        const auto file = awaitTask(pedal.session->downloadListItem(list, slot));
        if (error.isEmpty()) {
            QVERIFY(file.ok());
            QCOMPARE(file.value->bytes, pedal.engine->tree().listSlots(list)[slot].data.left(4096));
        } else if (sessionEnds) {
            QVERIFY(!file.ok());
        } else {
            QCOMPARE(file.errorText(), error);
        }
        // Waited for and not checked at once, as the flag may be cleared slightly after the result
        // is delivered.
        QVERIFY(LiveSession::waitFor([&pedal] { return !pedal.session->exclusiveBusy; }));
        QCOMPARE(pedal.session->lists, lists);
        QCOMPARE(pedal.session->failed, sessionEnds);
        if (sessionEnds) {
            // A lost session must also announce itself through an event, and no further download
            // is tried on it.
            QVERIFY(LiveSession::waitFor([&pedal] { return pedal.eventTexts().contains("LinkLost"); }));
            return;
        }
        // The session goes on: the next download works.
        QVERIFY(awaitTask(pedal.session->downloadListItem(kPresets, 0)).ok());
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its moc output is included below, after the class
// is complete.
QTEST_GUILESS_MAIN(TestQuintavellorFiles)
#include "tst_quintavellor_files.moc"
