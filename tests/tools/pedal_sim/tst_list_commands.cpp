/*
 * Drives a simulated pedal with dread, dwrite and dswap text commands on its slot lists, then
 * checks the replies and the resulting tree. A write is a sequence: a header as chunk 0, data
 * chunks numbered from 1, then a commit as chunk -1, and the replies name the chunk the pedal
 * expects next. A dread walks the same chunk numbers back. Each test makes its own pedal, so what
 * one stores is not seen by another.
 */
#include "pedal_sim_support.h"

#include <QTest>

using namespace pedalsim;
using namespace simtest;

namespace {

const QString presets = QStringLiteral("root\\presets");

// A slot header: the name filled up with zero bytes to 128, written as 256 hexadecimal digits.
// "Fresh" takes 5 bytes and gets 123 zeros. Nothing is cut here, so a name has to fit in 128
// bytes.
QByteArray header(const QByteArray &name)
{
    return (name + QByteArray(128 - name.size(), '\0')).toHex();
}

// Chunk 0 carries the header, 1 and up the data, -1 the commit. The digits go in unchecked, so
// that a test can also send malformed ones.
QString dwrite(int slot, int chunk, const QByteArray &hex)
{
    return QStringLiteral("dwrite root\\presets:{\"index\":%1,\"chunk\":%2,\"value\":\"%3\"}")
        .arg(slot)
        .arg(chunk)
        .arg(QString::fromLatin1(hex));
}

QString dread(int slot, int chunk)
{
    return QStringLiteral("dread root\\presets:{\"index\":%1,\"chunk\":%2}").arg(slot).arg(chunk);
}

// The "value" of a chunk reply, as bytes.
QByteArray payload(const QByteArray &reply)
{
    // The reply is the list's path, a colon and a JSON object. The path holds no colon, so the
    // first one marks where the JSON begins.
    const Json object = Json::parse(reply.mid(reply.indexOf(':') + 1).toStdString());
    return QByteArray::fromHex(QByteArray::fromStdString(object["value"].get<std::string>()));
}

} // namespace

class TestListCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dreadGivesTheSlotChunkByChunk()
    {
        auto pedal = realisticPedal();
        const QByteArray file = pedal->tree().listSlots(presets)[1].data;
        // Between one and three chunks of 4096 bytes: chunk 1 is then full of file bytes, and
        // chunk 4 is nothing but padding.
        QVERIFY(file.size() > 4096 && file.size() < 12288);
        const QByteArray first = reply(*pedal, dread(1, 1));
        QVERIFY(first.startsWith("root\\presets:{\"index\":1,\"chunk\":1,\"value\":\""));
        QCOMPARE(payload(first), file.left(4096));
        QByteArray whole;
        // Chunks count from 1, and 4 times 4096 makes the 16384 bytes checked below.
        for (int chunk = 1; chunk <= 4; ++chunk)
            whole += payload(reply(*pedal, dread(1, chunk)));
        // The slot's bytes, padded with zeros to the list's "size".
        QCOMPARE(whole.size(), 16384);
        QCOMPARE(whole.left(file.size()), file);
        QCOMPARE(whole.mid(file.size()), QByteArray(16384 - file.size(), '\0'));
        // One chunk past the end is answered with an empty value, which tells a reader to stop. It
        // is not the blank reply that chunk 0 gets.
        QCOMPARE(reply(*pedal, dread(1, 5)), QByteArray(R"(root\presets:{"index":1,"chunk":5,"value":""})"));
    }

    void listCommandsOnWhatThePedalLacksAreBlank_data()
    {
        QTest::addColumn<QString>("command");
        // The list has 16 slots, 0 to 15, so 16 is the first index outside it.
        QTest::newRow("slot outside the list") << dread(16, 1);
        QTest::newRow("chunk 0") << dread(0, 0);
        QTest::newRow("no such list") << "dread root\\nothing:{\"index\":0,\"chunk\":1}";
        QTest::newRow("not a list") << "dread root\\app\\amp:{\"index\":0,\"chunk\":1}";
        QTest::newRow("no index") << "dread root\\presets:{\"chunk\":1}";
        QTest::newRow("not JSON") << "dread root\\presets:{index:0}";
        // QByteArray::fromHex alone would let this row and the next pass: it skips characters that
        // are not digits and accepts an odd number of them.
        QTest::newRow("bad hexadecimal") << dwrite(3, 0, "zz");
        QTest::newRow("odd hexadecimal") << dwrite(3, 0, "abc");
        QTest::newRow("swap outside the list") << "dswap root\\presets:{\"index\":0,\"index2\":16}";
    }
    void listCommandsOnWhatThePedalLacksAreBlank()
    {
        QFETCH(QString, command);
        auto pedal = realisticPedal();
        // Blank means a single zero byte, so the sender still gets an answer to a command the
        // pedal cannot carry out.
        QCOMPARE(bytesFor(*pedal, command), QByteArray(1, '\0'));
    }

    void dwriteStoresAFileAfterItsCommit()
    {
        auto pedal = realisticPedal();
        // The line is 33 bytes and the filler 2000, so the file's 2033 bytes all lie in chunk 1
        // and the 14351 zeros after them fill the rest.
        QByteArray file = "root\\app\\amp\\gain:{\"value\":0.1}\r\n";
        file += QByteArray(2000, 'x');
        QByteArray padded = file + QByteArray(16384 - file.size(), '\0');
        QCOMPARE(reply(*pedal, dwrite(3, 0, header("Fresh"))), QByteArray(R"(root\presets:{"index":3,"chunk":1})"));
        for (int chunk = 1; chunk <= 4; ++chunk) {
            // Chunk numbers start at 1 but offsets at 0: chunk 2 is cut from byte 4096, chunk 4
            // from byte 12288.
            const QByteArray ack = reply(*pedal, dwrite(3, chunk, padded.mid((chunk - 1) * 4096, 4096).toHex()));
            // The acknowledgement names the next chunk wanted: 2, 3, 4, and after the last data
            // chunk -1, which asks for the commit.
            QCOMPARE(
                ack,
                QStringLiteral("root\\presets:{\"index\":3,\"chunk\":%1}").arg(chunk == 4 ? -1 : chunk + 1).toUtf8());
        }
        // Nothing changes before the commit.
        QCOMPARE(js(pedal->tree().value(presets)[3]), QByteArray(R"("")"));
        // The commit carries the header again, and its acknowledgement repeats -1.
        QCOMPARE(reply(*pedal, dwrite(3, -1, header("Fresh"))), QByteArray(R"(root\presets:{"index":3,"chunk":-1})"));
        QCOMPARE(js(pedal->tree().value(presets)[3]), QByteArray(R"("Fresh")"));
        QByteArray back;
        for (int chunk = 1; chunk <= 4; ++chunk)
            back += payload(reply(*pedal, dread(3, chunk)));
        QCOMPARE(back, padded);
    }

    // A chunk that does not fit the sequence is dropped, and the reply names the one still wanted,
    // so a sender can resume from there. The steps build on each other: the expected chunk goes
    // from 0 to 1 to 2.
    void dwriteAnswersTheChunkItExpects()
    {
        auto pedal = realisticPedal();
        const QByteArray piece = QByteArray(4096, 'a').toHex();
        // A data chunk without a header first.
        QCOMPARE(reply(*pedal, dwrite(3, 1, piece)), QByteArray(R"(root\presets:{"index":3,"chunk":0})"));
        reply(*pedal, dwrite(3, 0, header("Fresh")));
        // A chunk out of order, and a chunk larger than the list's "chunk".
        QCOMPARE(reply(*pedal, dwrite(3, 2, piece)), QByteArray(R"(root\presets:{"index":3,"chunk":1})"));
        // One byte over the 4096 limit. The chunk is not cut to size, and chunk 1 stays the one
        // expected.
        QCOMPARE(reply(*pedal, dwrite(3, 1, QByteArray(4097, 'a').toHex())),
                 QByteArray(R"(root\presets:{"index":3,"chunk":1})"));
        reply(*pedal, dwrite(3, 1, piece));
        // A commit before the last chunk commits nothing.
        QCOMPARE(reply(*pedal, dwrite(3, -1, header("Fresh"))), QByteArray(R"(root\presets:{"index":3,"chunk":2})"));
        QCOMPARE(js(pedal->tree().value(presets)[3]), QByteArray(R"("")"));
    }

    void aRefusedChunkIsNotTaken()
    {
        auto pedal = realisticPedal();
        const QByteArray piece = QByteArray(4096, 'a').toHex();
        // skip=1 lets the first matching command, the header, through and refuses the second, the
        // first data chunk. The fault is then used up, as the repeated chunk is accepted.
        pedal->addFault(Fault::parse(QStringLiteral("refuse,skip=1,prefix=dwrite root\\presets")));
        QCOMPARE(reply(*pedal, dwrite(3, 0, header("Fresh"))), QByteArray(R"(root\presets:{"index":3,"chunk":1})"));
        // The pedal still expects chunk 1, and takes it when sent again.
        QCOMPARE(reply(*pedal, dwrite(3, 1, piece)), QByteArray(R"(root\presets:{"index":3,"chunk":1})"));
        QCOMPARE(reply(*pedal, dwrite(3, 1, piece)), QByteArray(R"(root\presets:{"index":3,"chunk":2})"));
        // Completes the data, so that the commit below is in order and can fail through the fault
        // alone.
        for (int chunk = 2; chunk <= 4; ++chunk)
            reply(*pedal, dwrite(3, chunk, piece));
        // A refused commit drops the write: nothing is stored, a new header is expected.
        pedal->addFault(Fault::parse(QStringLiteral("refuse,prefix=dwrite root\\presets")));
        QCOMPARE(reply(*pedal, dwrite(3, -1, header("Fresh"))), QByteArray(R"(root\presets:{"index":3,"chunk":0})"));
        QCOMPARE(js(pedal->tree().value(presets)[3]), QByteArray(R"("")"));
        // No write is open any more, so even a data chunk is answered with 0, the request for a
        // header. A refused data chunk, in contrast, kept the progress made.
        QCOMPARE(reply(*pedal, dwrite(3, 2, piece)), QByteArray(R"(root\presets:{"index":3,"chunk":0})"));
    }

    // This list acknowledges with index -1 in place of the slot that was sent, here 4. The chunk
    // number still counts on, so a sender can follow the sequence but cannot match the reply by
    // slot.
    void modelListsAcknowledgeWithoutIndex()
    {
        auto pedal = realisticPedal();
        QCOMPARE(reply(*pedal, QStringLiteral("dwrite root\\nam_amp:{\"index\":4,\"chunk\":0,\"value\":\"%1\"}")
                                   .arg(QString::fromLatin1(header("Tallow")))),
                 QByteArray(R"(root\nam_amp:{"index":-1,"chunk":1})"));
    }

    // A commit with no chunk 0 before it acts on the slot as it stands. The outcome depends on the
    // slot and the name: a filled slot is renamed and keeps its data, an empty slot stays unnamed,
    // and a header of zeros empties the slot.
    void headerAloneRenamesOrEmptiesASlot()
    {
        auto pedal = realisticPedal();
        const QByteArray data = pedal->tree().listSlots(presets)[1].data;
        QCOMPARE(reply(*pedal, dwrite(1, -1, header("Crunchier"))),
                 QByteArray(R"(root\presets:{"index":1,"chunk":-1})"));
        QCOMPARE(pedal->tree().listSlots(presets)[1].name, QStringLiteral("Crunchier"));
        QCOMPARE(pedal->tree().listSlots(presets)[1].data, data);
        // An empty slot is not named by a header alone.
        reply(*pedal, dwrite(3, -1, header("Ghost")));
        QCOMPARE(pedal->tree().listSlots(presets)[3].name, QString());
        // 256 zero digits are 128 zero bytes, the header of an empty name.
        reply(*pedal, dwrite(1, -1, QByteArray(256, '0')));
        QCOMPARE(pedal->tree().listSlots(presets)[1].name, QString());
        QVERIFY(pedal->tree().listSlots(presets)[1].data.isEmpty());
        // Emptying a slot does not shorten the list, so the other slots keep their indices.
        QCOMPARE(pedal->tree().meta(presets)->value("count", Json()).get<int>(), 16);
    }

    void renamingTheLoadedPresetRenamesItInTheTree()
    {
        auto pedal = realisticPedal();
        // Slot 0 holds the loaded preset, so its new name must also show up in root\app\preset,
        // outside the list.
        reply(*pedal, dwrite(0, -1, header("Sparkle II")));
        QCOMPARE(js(pedal->tree().value(QStringLiteral("root\\app\\preset"))), QByteArray(R"("Sparkle II")"));
        // Deleting it leaves the loaded name as it was.
        reply(*pedal, dwrite(0, -1, QByteArray(256, '0')));
        QCOMPARE(js(pedal->tree().value(QStringLiteral("root\\app\\preset"))), QByteArray(R"("Sparkle II")"));
    }

    void otherListsTakeFilesOfTheirOwnSize()
    {
        auto pedal = realisticPedal();
        // This list takes 32768 bytes in 16 chunks of 2048, where the presets take 16384 in 4
        // chunks of 4096. Sizes belong to the list, not to the protocol.
        const QByteArray samples = QByteArray(32768, '\x11');
        reply(*pedal, QStringLiteral("dwrite root\\ir_list:{\"index\":4,\"chunk\":0,\"value\":\"%1\"}")
                          .arg(QString::fromLatin1(header("Room"))));
        for (int chunk = 1; chunk <= 16; ++chunk) {
            const QString command = QStringLiteral("dwrite root\\ir_list:{\"index\":4,\"chunk\":%1,\"value\":\"%2\"}")
                                        .arg(chunk)
                                        .arg(QString::fromLatin1(samples.mid((chunk - 1) * 2048, 2048).toHex()));
            // Hexadecimal doubles the data: 2048 bytes become 4096 digits, and the path and JSON
            // around them must still fit within the command limit.
            QVERIFY(command.toUtf8().size() <= maxCommandBytes);
            reply(*pedal, command);
        }
        reply(*pedal, QStringLiteral("dwrite root\\ir_list:{\"index\":4,\"chunk\":-1,\"value\":\"%1\"}")
                          .arg(QString::fromLatin1(header("Room"))));
        QCOMPARE(pedal->tree().listSlots(QStringLiteral("root\\ir_list"))[4].name, QStringLiteral("Room"));
        // The samples fill the slot exactly, so they compare equal without any padding.
        QCOMPARE(pedal->tree().listSlots(QStringLiteral("root\\ir_list"))[4].data, samples);
    }

    void dswapSwapsTwoSlots()
    {
        auto pedal = realisticPedal();
        QCOMPARE(reply(*pedal, QStringLiteral("dswap root\\presets:{\"index\":0,\"index2\":2}")),
                 QByteArray(R"(root\presets:{"index":0,"index2":2})"));
        QCOMPARE(js(pedal->tree().value(presets)[0]), QByteArray(R"("Lead Boost")"));
        QCOMPARE(js(pedal->tree().value(presets)[2]), QByteArray(R"("Clean Sparkle")"));
        // The first entry of root\cpst reads 0 after the swap. It does not follow "Clean Sparkle"
        // to slot 2.
        QCOMPARE(js(pedal->tree().value(QStringLiteral("root\\cpst"))[0]), QByteArray("0"));
    }
};

// The tests need no window system, so a core application is enough. The moc output comes after the
// class because Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(TestListCommands)
#include "tst_list_commands.moc"
