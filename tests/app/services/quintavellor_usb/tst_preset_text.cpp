#include "services/errors.h"
#include "services/quintavellor_usb/preset_text.h"

#include <QTest>

using namespace pedal_content;

namespace {

// The strict reader's values as JSON text, or its error's message.
QString strict(const QByteArray &bytes)
{
    try {
        return json::text(_readNativePreset(bytes));
    } catch (const FormatError &error) {
        return error.message();
    }
}

const QString kDamaged = QStringLiteral("This ZIP is damaged or unsupported.");
const QString kUnsupported = QStringLiteral("The preset contains unsupported settings.");
const QString kNoPreset = QStringLiteral("This ZIP does not contain a supported preset.");
const QByteArray kGain = R"(root\app\amp\gain:{"value":0.5})";

} // namespace

class TestPresetText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theReadersDiffer_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("lenient");
        QTest::addColumn<QString>("strict");
        QTest::newRow("a path twice") << QByteArray("write root\\app\\amp\\gain:{\"value\":0.5}\r\n"
                                                    "root\\app\\amp\\gain:{\"value\":0.7}\r\n")
                                      << R"({"root\\app\\amp\\gain":0.7})" << kDamaged;
        QTest::newRow("blank line and settings")
            << QByteArray("\r\n" + kGain + "\nroot\\settings\\misc\\lift:{\"value\":true}")
            << R"({"root\\app\\amp\\gain":0.5,"root\\settings\\misc\\lift":true})" << kUnsupported;
        QTest::newRow("no tree path") << QByteArray(kGain + "\rpreset by me\r") << R"({"root\\app\\amp\\gain":0.5})"
                                      << kDamaged;
        QTest::newRow("not starting with root")
            << QByteArray(kGain + "\napp\\amp\\bass:{\"value\":1}") << R"({"root\\app\\amp\\gain":0.5})"
            << "Percorso Zarvo non valido";
        QTest::newRow("controller link with single backslashes")
            << QByteArray(kGain
                          + "\r\nroot\\app\\output\\pst\\ctl1\\lnk1\\lnk:{\"value\":\"root\\app\\amp\\gain\"}\r\n")
            << R"({"root\\app\\amp\\gain":0.5})"
            << R"({"root\\app\\amp\\gain":0.5,"root\\app\\output\\pst\\ctl1\\lnk1\\lnk":"root\\app\\amp\\gain"})";
        QTest::newRow("controller link as JSON")
            << QByteArray(kGain
                          + "\r\nroot\\app\\output\\pst\\ctl1\\lnk1\\lnk:{\"value\":\"root\\\\app\\\\amp\\\\gain\"}")
            << R"({"root\\app\\amp\\gain":0.5,"root\\app\\output\\pst\\ctl1\\lnk1\\lnk":"root\\app\\amp\\gain"})"
            << R"({"root\\app\\amp\\gain":0.5,"root\\app\\output\\pst\\ctl1\\lnk1\\lnk":"root\\app\\amp\\gain"})";
        QTest::newRow("other keys and null") << QByteArray("root\\app\\amp\\bass:{\"value\":null}\n"
                                                           "root\\app\\amp\\gain:{\"value\":1,\"min\":0}")
                                             << R"({"root\\app\\amp\\bass":null,"root\\app\\amp\\gain":1})" << kDamaged;
        QTest::newRow("loaded preset") << QByteArray(kGain + "\nroot\\app\\preset:{\"value\":\"Crunch\"}")
                                       << R"({"root\\app\\amp\\gain":0.5,"root\\app\\preset":"Crunch"})"
                                       << kUnsupported;
        QTest::newRow("password leaf") << QByteArray(kGain + "\nroot\\app\\net\\Password:{\"value\":\"x\"}")
                                       << R"({"root\\app\\amp\\gain":0.5,"root\\app\\net\\Password":"x"})"
                                       << kUnsupported;
        QTest::newRow("output and live readings")
            << QByteArray(kGain
                          + "\nroot\\app\\output\\pst\\level:{\"value\":0.8}\nroot\\app\\output\\vol:{\"value\":0.9}"
                            "\nroot\\app\\output:{\"value\":null}\nroot\\app\\amp\\_meter:{\"value\":-20}")
            << R"({"root\\app\\amp\\gain":0.5,"root\\app\\output\\pst\\level":0.8,"root\\app\\output\\vol":0.9,)"
               R"("root\\app\\output":null,"root\\app\\amp\\_meter":-20})"
            << kDamaged;
        QTest::newRow("live reading skipped") << QByteArray(kGain + "\nroot\\app\\amp\\_meter:{\"value\":-20}")
                                              << R"({"root\\app\\amp\\gain":0.5,"root\\app\\amp\\_meter":-20})"
                                              << R"({"root\\app\\amp\\gain":0.5})";
        QTest::newRow("nothing") << QByteArray("\r\n\r\n") << "{}" << kNoPreset;
        QTest::newRow("only skipped values")
            << QByteArray("root\\app\\output\\vol:{\"value\":0.9}") << R"({"root\\app\\output\\vol":0.9})" << kNoPreset;
        QTest::newRow("malformed UTF-8") << QByteArray("root\\app\\amp\\name:{\"value\":\"a\xff\"}")
                                         << R"({"root\\app\\amp\\name":"a�"})"
                                         << "utf8";
    }
    void theReadersDiffer()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, lenient);
        QFETCH(QString, strict);
        QCOMPARE(json::text(pstValues(text)), lenient);
        if (strict == QLatin1String("utf8"))
            QVERIFY(!::strict(text).startsWith(QLatin1Char('{')));
        else
            QCOMPARE(::strict(text), strict);
    }

    void theStrictReaderEndsAtTheFirstZeroByte()
    {
        const QByteArray text = kGain + "\r\n";
        QCOMPARE(strict(text + QByteArray(5000, '\0')), strict(text));
        QCOMPARE(strict(text + QByteArray(3, '\0') + "x"), kDamaged);
        QCOMPARE(strict(text + QByteArray(1'048'577 - text.size(), ' ')), kDamaged);
        QCOMPARE(strict(text + QByteArray(1'048'576 - text.size(), '\0')), strict(text));
    }

    void theLenientReaderKeepsTheFirstPlaceOfAPath()
    {
        const QByteArray text = "root\\a\\x:{\"value\":1}\nroot\\a\\y:{\"value\":2}\nroot\\a\\x:{\"value\":3}\n";
        QCOMPARE(json::text(pstValues(text)), QStringLiteral(R"({"root\\a\\x":3,"root\\a\\y":2})"));
    }
};

QTEST_GUILESS_MAIN(TestPresetText)
#include "tst_preset_text.moc"
