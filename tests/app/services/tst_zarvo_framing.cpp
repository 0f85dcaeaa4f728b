/*
 * Pins down how Zarvo text crosses the wire and how secrets are kept out of displayed text.
 * Commands go out as UTF-8 ended by one NUL, with line breaks, embedded NULs and overlong text
 * refused by an ArgumentError. In the other direction, a stateful splitter turns arbitrary byte
 * chunks into decoded frames and stops once one exceeds its limit. The remaining tests cover the
 * path rule for secrets and the redaction of commands, log lines and replies. Splitters are local
 * to their test, so no state passes between tests.
 */
#include "services/errors.h"
#include "services/zarvo_framing.h"

#include <QTest>

// Qt Test runs the private slots as tests, and a slot named like a test plus _data supplies its
// rows. Columns are fetched by name and type, so a changed addColumn needs the matching QFETCH
// changed too.
class TestZarvoFraming : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void encodesWithinTheLimit_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<qsizetype>("frameSize");
        // The frame size includes the terminator: 11 bytes of text plus one NUL gives 12. The
        // explicit qsizetype matches the column type, which Qt Test checks when a row is filled.
        QTest::newRow("short") << QStringLiteral("browse root") << qsizetype(12);
        QTest::newRow("8999 bytes") << QString(8999, QLatin1Char('a')) << qsizetype(9000);
        // "é" takes two bytes: 8997 + 2 = 8999.
        QTest::newRow("8999 bytes with a two-byte character")
            << QString(8997, QLatin1Char('a')) + QStringLiteral("é") << qsizetype(9000);
    }
    void encodesWithinTheLimit()
    {
        QFETCH(QString, command);
        QFETCH(qsizetype, frameSize);
        const QByteArray frame = encodeZarvoCommand(command);
        QCOMPARE(frame.size(), frameSize);
        // Together these checks prove that the sole NUL is the last byte, so a receiver splitting
        // on NUL sees exactly one frame. Chopping it off must give back the original text.
        QCOMPARE(frame.back(), '\0');
        QCOMPARE(frame.count('\0'), 1);
        QCOMPARE(QString::fromUtf8(frame.chopped(1)), command);
    }

    void refusesCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("message");
        const QString single = QStringLiteral("È consentito un solo comando Zarvo per richiesta");
        const QString tooLong = QStringLiteral("Comando Zarvo troppo lungo");
        // An empty command gets the single-command message, not one of its own.
        QTest::newRow("empty") << QString() << single;
        QTest::newRow("LF inside") << QStringLiteral("browse root\nbrowse root") << single;
        // A trailing line break is refused rather than trimmed, so callers must strip it before
        // encoding.
        QTest::newRow("CR at the end") << QStringLiteral("browse root\r") << single;
        QTest::newRow("LF at the end") << QStringLiteral("browse root\n") << single;
        QTest::newRow("NUL") << QStringLiteral("browse") + QChar(0) + QStringLiteral("root") << single;
        // The encoder adds the terminator itself; a command that already carries one is rejected,
        // as it would otherwise end in two.
        QTest::newRow("NUL at the end") << QStringLiteral("browse root") + QChar(0) << single;
        // With its terminator this would make 9001 bytes, one more than the largest accepted frame
        // of 9000.
        QTest::newRow("9000 bytes") << QString(9000, QLatin1Char('a')) << tooLong;
        // The limit counts UTF-8 bytes, not characters: this is 8999 characters, but 8998 + 2 =
        // 9000 bytes before the terminator.
        QTest::newRow("one byte over through a two-byte character")
            << QString(8998, QLatin1Char('a')) + QStringLiteral("é") << tooLong;
    }
    void refusesCommands()
    {
        QFETCH(QString, command);
        QFETCH(QString, message);
        try {
            encodeZarvoCommand(command);
            // QFAIL records the failure and leaves the function, so a command that is accepted by
            // mistake cannot pass unnoticed.
            QFAIL("the command was framed");
        } catch (const ArgumentError &e) {
            QCOMPARE(e.message(), message);
        }
    }

    void decodesFramesReplacingMalformedBytes()
    {
        QCOMPARE(decodeZarvoFrame(QByteArrayView("root:{\"value\":1}")), QStringLiteral("root:{\"value\":1}"));
        QCOMPARE(decodeZarvoFrame(QByteArrayView("caf\xc3\xa9")), QStringLiteral("café"));
        // The literal is split because a hex escape takes every hex digit that follows: written in
        // one piece, b would become part of the escape.
        QCOMPARE(decodeZarvoFrame(QByteArrayView("a\xff"
                                                 "b")),
                 QStringLiteral("a\uFFFDb"));
        // A lone lead byte becomes a replacement character at once. Decoding keeps nothing for a
        // later call, so joining cut characters is the splitter's job.
        QCOMPARE(decodeZarvoFrame(QByteArrayView("\xc3")), QStringLiteral("\uFFFD"));
        QCOMPARE(decodeZarvoFrame(QByteArrayView()), QString());
    }

    void splitsFramesAcrossFeeds()
    {
        ZarvoFrameSplitter splitter;
        QCOMPARE(splitter.feed(QByteArrayView("root:{\"va")), QList<QString>());
        QCOMPARE(splitter.pendingBytes(), 9);
        // A two-byte character cut between two feeds still decodes whole.
        QCOMPARE(splitter.feed(QByteArrayView("lue\":\"\xc3")), QList<QString>());
        // The explicit length keeps the embedded NULs. The three of them close the pending frame,
        // an empty frame and a one-blank frame, both of which are reported; the last four bytes
        // stay pending.
        const QByteArray rest("\xa9\"}\0\0 \0tail", 11);
        QCOMPARE(splitter.feed(rest),
                 (QList<QString>{QStringLiteral("root:{\"value\":\"é\"}"), QString(), QStringLiteral(" ")}));
        QCOMPARE(splitter.pendingBytes(), 4);
        splitter.clear();
        // Without the clear, the pending bytes would be joined to this feed and give "tailx".
        QCOMPARE(splitter.feed(QByteArray("x\0", 2)), QList<QString>{QStringLiteral("x")});
    }

    void stopsOnAFrameThatIsTooLarge()
    {
        ZarvoFrameSplitter growing(8);
        // Eight unterminated bytes just fill the limit; the ninth trips it without waiting for a
        // NUL.
        QCOMPARE(growing.feed(QByteArrayView("12345678")), QList<QString>());
        QVERIFY(!growing.tooLarge());
        QCOMPARE(growing.feed(QByteArrayView("9")), QList<QString>());
        QVERIFY(growing.tooLarge());
        // Once tripped, the splitter yields nothing more, even though this feed holds a complete
        // short frame.
        QCOMPARE(growing.feed(QByteArray("\0ok\0", 4)), QList<QString>());

        // A complete frame over the limit: the frames before it still come through.
        ZarvoFrameSplitter complete(8);
        // The literal is split after the NUL so that the digit 1 is not read as part of the octal
        // escape. The frame after the oversized one is dropped too.
        QCOMPARE(complete.feed(QByteArray("ok\0"
                                          "123456789\0next\0",
                                          19)),
                 QList<QString>{QStringLiteral("ok")});
        QVERIFY(complete.tooLarge());
        complete.clear();
        QVERIFY(!complete.tooLarge());
        // Clearing resets the tripped state as well as the buffer, so the same splitter can be
        // used again.
        QCOMPARE(complete.feed(QByteArray("next\0", 5)), QList<QString>{QStringLiteral("next")});
    }

    void takesAFrameOfExactlyTheLimit()
    {
        // Whole in one feed.
        ZarvoFrameSplitter whole(8);
        // The terminator does not count towards the limit: nine bytes are fed, but the frame is
        // eight long.
        QCOMPARE(whole.feed(QByteArray("12345678\0", 9)), QList<QString>{QStringLiteral("12345678")});
        QVERIFY(!whole.tooLarge());
        // Completed by a later feed.
        ZarvoFrameSplitter joined(8);
        QCOMPARE(joined.feed(QByteArrayView("1234")), QList<QString>());
        QCOMPARE(joined.feed(QByteArray("5678\0", 5)), QList<QString>{QStringLiteral("12345678")});
        QVERIFY(!joined.tooLarge());
    }

    void recognisesSecretPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("secret");
        QTest::newRow("pwd") << QStringLiteral("root\\sys\\pwd") << true;
        QTest::newRow("Password in capitals") << QStringLiteral("root\\sys\\Password") << true;
        QTest::newRow("key") << QStringLiteral("root\\x\\key") << true;
        QTest::newRow("token") << QStringLiteral("root\\x\\token") << true;
        QTest::newRow("_id") << QStringLiteral("root\\cloud\\_id") << true;
        QTest::newRow("ssid") << QStringLiteral("root\\net\\SSID") << true;
        // A wifi segment makes whatever lies below it secret, whatever its last segment is called,
        // and letter case is ignored.
        QTest::newRow("below wifi") << QStringLiteral("root\\sys\\WiFi\\state") << true;
        QTest::newRow("gain") << QStringLiteral("root\\app\\amp\\gain") << false;
        // Names must match a whole segment: "keyboard" starts with "key" but is not secret.
        QTest::newRow("keyboard") << QStringLiteral("root\\app\\keyboard") << false;
        QTest::newRow("wifi itself") << QStringLiteral("root\\sys\\wifi") << false;
    }
    void recognisesSecretPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, secret);
        QCOMPARE(isSecretPath(path), secret);
    }

    void redactsCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("shown");
        // Everything after the command word is masked, blanks included, so no later word of the
        // token leaks.
        QTest::newRow("token") << QStringLiteral("token hunter2 with blanks") << QStringLiteral("token ***");
        QTest::newRow("write of a password") << QStringLiteral("write root\\sys\\pwd:{\"value\":\"1234\"}")
                                             << QStringLiteral("write root\\sys\\pwd:***");
        QTest::newRow("write below wifi") << QStringLiteral("write root\\sys\\wifi\\password:{\"value\":\"x\"}")
                                          << QStringLiteral("write root\\sys\\wifi\\password:***");
        // The log form puts the value after " = " and may end in a duration, which stays readable
        // while the value is masked.
        QTest::newRow("log line of a write") << QStringLiteral("write root\\sys\\pwd = 1234: 17 ms")
                                             << QStringLiteral("write root\\sys\\pwd = ***: 17 ms");
        // The ending ": b" is not a duration, so it counts as part of the value and is masked with
        // it.
        QTest::newRow("log line without a duration")
            << QStringLiteral("write root\\sys\\pwd = a: b") << QStringLiteral("write root\\sys\\pwd = ***");
        QTest::newRow("ordinary write") << QStringLiteral("write root\\app\\amp\\gain:{\"value\":0.5}")
                                        << QStringLiteral("write root\\app\\amp\\gain:{\"value\":0.5}");
        // A browse names a secret path but carries no value, so it stays as it is.
        QTest::newRow("browse of a secret")
            << QStringLiteral("browse root\\sys\\pwd") << QStringLiteral("browse root\\sys\\pwd");
        QTest::newRow("tokens in another command") << QStringLiteral("tokens") << QStringLiteral("tokens");
    }
    void redactsCommands()
    {
        QFETCH(QString, command);
        QFETCH(QString, shown);
        QCOMPARE(redactCommand(command), shown);
    }

    void redactsReplies()
    {
        // Redaction works line by line and preserves each line ending, whether CRLF, CR or LF. The
        // ssid value is cut off before its closing quote, so masking must not depend on the line
        // holding valid JSON.
        const QString reply = QStringLiteral("root\\sys:{\"value\":null}\r\n"
                                             "root\\sys\\pwd:{\"value\":\"1234\",\"type\":\"text\"}\r"
                                             "root\\sys\\wifi\\ssid:{\"value\":\"Home\n"
                                             "token secret y\n"
                                             "root\\sys\\name:{\"value\":\"Q\"}");
        QCOMPARE(redactReply(reply), QStringLiteral("root\\sys:{\"value\":null}\r\n"
                                                    "root\\sys\\pwd:***\r"
                                                    "root\\sys\\wifi\\ssid:***\n"
                                                    "token ***\n"
                                                    "root\\sys\\name:{\"value\":\"Q\"}"));
        QCOMPARE(redactReply(QString()), QString());
        QCOMPARE(redactValue(u"root\\sys\\pwd", QStringLiteral("\"1234\"")), QStringLiteral("***"));
        QCOMPARE(redactValue(u"root\\app\\amp\\gain", QStringLiteral("0.5")), QStringLiteral("0.5"));
    }
};

// Runs under QCoreApplication, so no display is needed. The moc include that follows is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestZarvoFraming)
#include "tst_zarvo_framing.moc"
