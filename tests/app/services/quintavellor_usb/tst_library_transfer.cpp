/*
 * Checks the text protocol used to read and write the pedal's lists, and the small conversions
 * applied to the data that comes back. Commands are compared letter by letter, and replies are
 * tested both for the content they yield and for how bad ones are handled. List replies raise a
 * FormatError, whereas chunk payloads simply come back without a value. The remaining tests cover
 * cutting zero padding, wrapping raw samples as a WAV file and reading integer attributes.
 */
#include "services/errors.h"
#include "services/quintavellor_usb/library_transfer.h"

#include <QTest>

using namespace pedal_content;

class TestLibraryTransfer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listCommandsAreWrittenWithoutBlanks()
    {
        QCOMPARE(dreadCommand(QStringLiteral("root\\presets"), 3, 1),
                 QStringLiteral(R"(dread root\presets:{"index":3,"chunk":1})"));
        // The bytes start with a zero, so their length is given explicitly. They come out as two
        // lower-case hexadecimal digits per byte, and chunk -1 is written as it stands.
        QCOMPARE(dwriteCommand(QStringLiteral("root\\ir_list"), 0, -1, QByteArrayView("\x00\xab\x1F", 3)),
                 QStringLiteral(R"(dwrite root\ir_list:{"index":0,"chunk":-1,"value":"00ab1f"})"));
    }

    // The result column holds the expected JSON text or the expected error message. "JSON reader"
    // marks a message that comes from the JSON parser.
    void listRepliesNeedTheirHeadAndAnObject_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("result");
        QTest::newRow("list path") << R"(root\presets:{"index":1,"chunk":2})"
                                   << R"({"index":1,"chunk":2})";
        // The head may carry the verb as well as the path, and blanks around it are ignored.
        QTest::newRow("verb and path") << R"( dread root\presets :{"index":1})"
                                       << R"({"index":1})";
        QTest::newRow("other verb") << R"(dwrite root\presets:{"index":1})"
                                    << "Unexpected reply from the pedal.";
        QTest::newRow("other list") << R"(root\ir_list:{"index":1})"
                                    << "Unexpected reply from the pedal.";
        QTest::newRow("no colon") << "root\\presets"
                                  << "Unexpected reply from the pedal.";
        QTest::newRow("colon first") << R"(:{"index":1})"
                                     << "Unexpected reply from the pedal.";
        QTest::newRow("not an object") << R"(root\presets:[1])"
                                       << "Unexpected reply from the pedal.";
        QTest::newRow("not JSON") << R"(root\presets:{index})"
                                  << "JSON reader";
    }
    void listRepliesNeedTheirHeadAndAnObject()
    {
        QFETCH(QString, reply);
        QFETCH(QString, result);
        // Neither kind of row can pass by accident: a bad reply that is accepted is compared with
        // its error text and fails here, and a good reply that throws fails in the handler.
        try {
            QCOMPARE(json::text(_listReply(reply, QStringLiteral("dread"), QStringLiteral("root\\presets"))), result);
        } catch (const FormatError &error) {
            // The parser's message holds further details, so just its fixed part is looked for.
            if (result == QLatin1String("JSON reader"))
                QVERIFY(error.message().contains(QLatin1String("parse error")));
            else
                QCOMPARE(error.message(), result);
        }
    }

    void chunkPayloadsAreHexadecimalText_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<std::optional<QByteArray>>("payload");
        QTest::newRow("bytes") << R"(root\x:{"index":0,"chunk":1,"value":"00fFa1"})"
                               << std::optional(QByteArray("\x00\xff\xa1", 3));
        // An empty text is a valid payload of no bytes, which is different from having no payload.
        // The blank after the object does no harm.
        QTest::newRow("empty") << R"(root\x:{"value":""} )" << std::optional(QByteArray());
        QTest::newRow("odd length") << R"(root\x:{"value":"abc"})" << std::optional<QByteArray>();
        QTest::newRow("not hexadecimal") << R"(root\x:{"value":"zz"})" << std::optional<QByteArray>();
        QTest::newRow("not a text") << R"(root\x:{"value":12})" << std::optional<QByteArray>();
        QTest::newRow("no value") << R"(root\x:{"index":0})" << std::optional<QByteArray>();
        // Broken JSON gives no value here, while _listReply() throws for it.
        QTest::newRow("not JSON") << R"(root\x:{"value":)" << std::optional<QByteArray>();
        QTest::newRow("no colon") << "" << std::optional<QByteArray>();
    }
    void chunkPayloadsAreHexadecimalText()
    {
        QFETCH(QString, reply);
        QFETCH(std::optional<QByteArray>, payload);
        QCOMPARE(dreadPayload(reply), payload);
    }

    void paddingIsTheTrailingZeroBytes()
    {
        // The explicit length keeps the zero bytes. Of the seven bytes the last three are cut, and
        // the zero between b and c stays because data follows it.
        const QByteArray bytes("ab\0c\0\0\0", 7);
        QCOMPARE(_withoutPadding(bytes).toByteArray(), QByteArray("ab\0c", 4));
        // The same address shows that the result is a view into the caller's bytes, so those bytes
        // must outlive it.
        QCOMPARE(_withoutPadding(bytes).data(), bytes.data());
        QCOMPARE(_withoutPadding(QByteArray(5, '\0')).size(), 0);
    }

    void floatWavWrapsSamplesInAFortyFourByteHeader()
    {
        // Ten bytes hold two whole four-byte samples. The two left over are dropped, which gives
        // 44 + 8 bytes.
        const QByteArray samples("\x00\x00\x80\x3f\x00\x00\x00\xbf\x01\x02", 10);
        const QByteArray wav = floatWav(samples, 44100);
        QCOMPARE(wav.size(), 44 + 8);
        // The sizes depend on the shortened data: the RIFF size is 36 + 8 = 44 and the data size
        // is 8. The byte rate is 44100 * 4 = 176400, and numbers are stored with the low byte
        // first.
        const QByteArray expectedHeader =
            QByteArray("RIFF") + QByteArray("\x2c\x00\x00\x00", 4) + "WAVEfmt "
            + QByteArray("\x10\x00\x00\x00\x03\x00\x01\x00", 8) + QByteArray("\x44\xac\x00\x00\x10\xb1\x02\x00", 8)
            + QByteArray("\x04\x00\x20\x00", 4) + "data" + QByteArray("\x08\x00\x00\x00", 4);
        QCOMPARE(wav.left(44), expectedHeader);
        QCOMPARE(wav.mid(44), samples.left(8));
    }

    void listAttributesAreJsonIntegers_data()
    {
        QTest::addColumn<QByteArray>("meta");
        QTest::addColumn<std::optional<qint64>>("size");
        QTest::newRow("integer") << QByteArray(R"({"size":16384})") << std::optional<qint64>(16384);
        QTest::newRow("negative") << QByteArray(R"({"size":-1})") << std::optional<qint64>(-1);
        // A real number is refused even when it has no fraction, so 16384.0 is not read as 16384.
        QTest::newRow("real") << QByteArray(R"({"size":16384.0})") << std::optional<qint64>();
        QTest::newRow("text") << QByteArray(R"({"size":"16384"})") << std::optional<qint64>();
        // This is the largest unsigned 64-bit number. It does not fit qint64 and must not wrap
        // round to -1.
        QTest::newRow("too large") << QByteArray(R"({"size":18446744073709551615})") << std::optional<qint64>();
        QTest::newRow("missing") << QByteArray("{}") << std::optional<qint64>();
    }
    void listAttributesAreJsonIntegers()
    {
        QFETCH(QByteArray, meta);
        QFETCH(std::optional<qint64>, size);
        QCOMPARE(integerMember(json::parse(meta), "size"), size);
    }
};

// Gives this test its own main() without a GUI application.
QTEST_GUILESS_MAIN(TestLibraryTransfer)
#include "tst_library_transfer.moc"
