/*
 * Drives a simulated pedal in update mode with text commands and checks both its answers and the
 * record that addUpdateCommands() returns. A test builds its own engine from one fixture, adds the
 * update commands with the limits and failures it wants, and sends supd with the image size before
 * the upd pieces. An accepted start answers with the piece size, a piece with the bytes taken so
 * far. The record, read after the commands, shows what the answers alone do not, such as the
 * installed image.
 */
#include "pedal_sim/update_commands.h"
#include "pedal_sim_support.h"

#include <QTest>

using namespace pedalsim;
using namespace simtest;

namespace {

// Bytes that step by 7 from 3 (3, 10, 17, 24, ...), so neighbouring pieces differ and one that is
// lost or put in the wrong place shows when the installed image is compared.
QByteArray image(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 3);
    return bytes;
}

// Two hexadecimal digits for each byte: image(2) becomes "upd 030a".
QString piece(const QByteArray &bytes)
{
    return QStringLiteral("upd ") + QString::fromLatin1(bytes.toHex());
}

std::unique_ptr<PedalEngine> updatePedal()
{
    return std::make_unique<PedalEngine>(PedalTree::fromFile(fixturePath(QStringLiteral("update_mode.txt"))));
}

} // namespace

// The simulated pedal in update mode: starting an update, taking and counting the pieces, the
// password, and the refusals.
class TestUpdateCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void anImageArrivesPieceByPiece()
    {
        auto pedal = updatePedal();
        const auto record = addUpdateCommands(*pedal, {.pieceBytes = 4});
        const QByteArray firmware = image(10);
        QCOMPARE(reply(*pedal, QStringLiteral("supd 10")), QByteArray("4"));
        QCOMPARE(reply(*pedal, piece(firmware.left(4))), QByteArray("4"));
        QCOMPARE(reply(*pedal, piece(firmware.mid(4, 4))), QByteArray("8"));
        // Eight of ten bytes are in; nothing may count as installed before the last one.
        QCOMPARE(record->installed, QByteArray());
        QCOMPARE(reply(*pedal, piece(firmware.mid(8))), QByteArray("10"));
        QCOMPARE(record->installed, firmware);
        QCOMPARE(record->starts, 1);
        QCOMPARE(record->pieces, 3);
        QCOMPARE(record->refusedPieces, 0);
        // The update is over: a further piece belongs to no update.
        QCOMPARE(reply(*pedal, piece(firmware.left(2))), QByteArray("0"));
    }

    void theTreeStillAnswers()
    {
        auto pedal = updatePedal();
        addUpdateCommands(*pedal);
        // The line break stands in an ordinary literal of its own because a raw one would keep \n
        // as two characters.
        QCOMPARE(reply(*pedal, QStringLiteral("browse root\\sys\\_upd")),
                 QByteArray(R"(root\sys\_upd:{"value":"qvupd","desc":"Update","readonly":true})"
                            "\n"));
    }

    void aPasswordHoldsTheUpdateBack()
    {
        auto pedal = updatePedal();
        const auto record = addUpdateCommands(*pedal, {.password = QStringLiteral("s3cret")});
        // A start that is held back answers with nothing, and a wrong token must leave it so; both
        // attempts count as refused starts.
        QCOMPARE(reply(*pedal, QStringLiteral("supd 100")), QByteArray());
        QCOMPARE(reply(*pedal, QStringLiteral("token wrong")), QByteArray("token n"));
        QCOMPARE(reply(*pedal, QStringLiteral("supd 100")), QByteArray());
        QCOMPARE(record->refusedStarts, 2);
        QCOMPARE(reply(*pedal, QStringLiteral("token s3cret")), QByteArray("token y"));
        // No piece size was set here, so 4492 is the default one.
        QCOMPARE(reply(*pedal, QStringLiteral("supd 100")), QByteArray("4492"));
        QCOMPARE(record->starts, 1);
    }

    void withoutAPasswordAnyTokenUnlocks()
    {
        auto pedal = updatePedal();
        addUpdateCommands(*pedal);
        QCOMPARE(reply(*pedal, QStringLiteral("token anything")), QByteArray("token y"));
    }

    void aStartNeedsAPositiveSize_data()
    {
        QTest::addColumn<QString>("size");
        QTest::newRow("zero") << QStringLiteral("0");
        QTest::newRow("negative") << QStringLiteral("-5");
        QTest::newRow("word") << QStringLiteral("big");
        QTest::newRow("empty") << QString();
    }

    void aStartNeedsAPositiveSize()
    {
        QFETCH(QString, size);
        auto pedal = updatePedal();
        const auto record = addUpdateCommands(*pedal);
        QCOMPARE(reply(*pedal, QStringLiteral("supd ") + size), QByteArray());
        QCOMPARE(record->starts, 0);
        QCOMPARE(record->refusedStarts, 1);
    }

    void piecesThePedalDoesNotTake_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("longer than the piece size") << piece(image(5));
        // Four bytes fit a piece, but two are already in: 2 + 4 = 6 is more than the announced 5.
        QTest::newRow("past the announced size") << piece(image(4));
        QTest::newRow("odd hexadecimal") << QStringLiteral("upd 0a1");
        QTest::newRow("not hexadecimal") << QStringLiteral("upd zz");
        QTest::newRow("empty") << QStringLiteral("upd ");
    }

    void piecesThePedalDoesNotTake()
    {
        QFETCH(QString, command);
        auto pedal = updatePedal();
        const auto record = addUpdateCommands(*pedal, {.pieceBytes = 4});
        QCOMPARE(reply(*pedal, QStringLiteral("supd 5")), QByteArray("4"));
        QCOMPARE(reply(*pedal, piece(image(2))), QByteArray("2"));
        // The answer repeats the old count, which tells the sender that the piece was not taken.
        QCOMPARE(reply(*pedal, command), QByteArray("2"));
        QCOMPARE(record->pieces, 1);
        QCOMPARE(record->refusedPieces, 1);
        QCOMPARE(record->received, image(2));
    }

    void aRefusedPieceKeepsTheCount()
    {
        auto pedal = updatePedal();
        // Piece 2 of a start is refused, so the update stays at four of eight bytes.
        const auto record = addUpdateCommands(*pedal, {.pieceBytes = 4, .refusedPieces = {2}});
        const QByteArray firmware = image(8);
        reply(*pedal, QStringLiteral("supd 8"));
        QCOMPARE(reply(*pedal, piece(firmware.left(4))), QByteArray("4"));
        QCOMPARE(reply(*pedal, piece(firmware.mid(4))), QByteArray("4"));
        QCOMPARE(record->refusedPieces, 1);
        // A new start begins again from nothing and counts its pieces afresh.
        reply(*pedal, QStringLiteral("supd 8"));
        QCOMPARE(reply(*pedal, piece(firmware.left(4))), QByteArray("4"));
        // Refused again because this is once more piece 2; with a count running on from the first
        // start it would be piece 4, and the answer would be 8.
        QCOMPARE(reply(*pedal, piece(firmware.mid(4))), QByteArray("4"));
        QCOMPARE(record->starts, 2);
        QCOMPARE(record->installed, QByteArray());
    }

    void anImageThatCannotBeWritten()
    {
        auto pedal = updatePedal();
        const auto record = addUpdateCommands(*pedal, {.pieceBytes = 4, .failWrite = true});
        const QByteArray firmware = image(6);
        reply(*pedal, QStringLiteral("supd 6"));
        QCOMPARE(reply(*pedal, piece(firmware.left(4))), QByteArray("4"));
        // This piece completes the image, but writing it fails: the answer is 0 instead of 6.
        QCOMPARE(reply(*pedal, piece(firmware.mid(4))), QByteArray("0"));
        QCOMPARE(record->installed, QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestUpdateCommands)
#include "tst_update_commands.moc"
