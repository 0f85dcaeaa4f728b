#include "services/quintavellor_usb/quintavellor_firmware.h"

#include <QTest>

namespace {

const QString kModel = QStringLiteral("Quintavellor PRO");

// A 64-bit little-endian ELF header for `machine`, the model's name inside, padded to `size`.
QByteArray firmwareImage(qsizetype size, const QByteArray &inside = kModel.toLatin1(), quint8 machine = 0xB7,
                         quint8 elfClass = 2, quint8 order = 1)
{
    QByteArray image(size, '\0');
    const QByteArray header = QByteArray("\x7F" "ELF", 4) + char(elfClass) + char(order);
    image.replace(0, header.size(), header);
    image[18] = char(machine);
    image[19] = 0;
    if (!inside.isEmpty())
        image.replace(size - 1000, inside.size(), inside);
    return image;
}

ZarvoTree tree(const QStringList &lines)
{
    return ZarvoTree::parse(lines.join(QLatin1Char('\n')));
}

const QString kName = QStringLiteral(R"(root\sys\_name:{"value":"Quintavellor PRO"})");

} // namespace

// Recognising update mode and checking firmware images.
class TestQuintavellorFirmware : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void updateMode_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("extension"); // empty: not in update mode
        QTest::newRow("empty update node") << QStringList{kName, R"(root\sys\_upd:{"value":""})"} << "upd";
        QTest::newRow("blank update node") << QStringList{kName, R"(root\sys\_upd:{"value":"  "})"} << "upd";
        QTest::newRow("named extension") << QStringList{kName, R"(root\sys\_upd:{"value":" qvupd "})"} << "qvupd";
        QTest::newRow("null value") << QStringList{kName, R"(root\sys\_upd:{"value":null})"} << "upd";
        QTest::newRow("folder root\\app alone") << QStringList{R"(root\app:{"value":null})", R"(root\sys\_upd:{"value":"x"})"}
                                                << "x";
        QTest::newRow("a name like a marker") << QStringList{R"(root\ir_lists:{"value":1})", R"(root\sys\_upd:{"value":"x"})"}
                                              << "x";
        QTest::newRow("without an update node") << QStringList{kName} << "";
        QTest::newRow("a block") << QStringList{R"(root\sys\_upd:{"value":""})", R"(root\app\drive:{"value":null})"} << "";
        QTest::newRow("settings") << QStringList{R"(root\sys\_upd:{"value":""})", R"(root\settings:{"value":null})"} << "";
        QTest::newRow("a setting") << QStringList{R"(root\sys\_upd:{"value":""})", R"(root\settings\misc:{"value":1})"} << "";
        QTest::newRow("presets") << QStringList{R"(root\sys\_upd:{"value":""})", R"(root\presets:{"value":[]})"} << "";
        QTest::newRow("models") << QStringList{R"(root\sys\_upd:{"value":""})", R"(root\nam_list:{"value":[]})"} << "";
        QTest::newRow("impulses") << QStringList{R"(root\sys\_upd:{"value":""})", R"(root\ir_list:{"value":[]})"} << "";
        QTest::newRow("a rejected line") << QStringList{R"(root\sys\_upd:{"value":""})", R"(root\app\amp\gain:{"value":)"}
                                         << "";
    }

    void updateMode()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, extension);
        const std::optional<QString> found = QuintavellorFirmware::updateExtensionOf(tree(lines));
        QCOMPARE(found.value_or(QString()), extension);
    }

    void imageCheck_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("problem"); // empty: may be sent
        const qsizetype min = QuintavellorFirmware::minImageBytes;
        const QString notFirmware = QStringLiteral("This is not a firmware for this pedal (it needs the model’s .qvupd file).");
        QTest::newRow("smallest") << firmwareImage(min) << kModel << "";
        QTest::newRow("one byte short") << firmwareImage(min - 1) << kModel << "The file is too small to be a firmware.";
        QTest::newRow("empty") << QByteArray() << kModel << "The file is too small to be a firmware.";
        QTest::newRow("largest") << firmwareImage(QuintavellorFirmware::maxImageBytes) << kModel << "";
        QTest::newRow("one byte too many") << firmwareImage(QuintavellorFirmware::maxImageBytes + 1) << kModel
                                           << "The file is too big to be a firmware.";
        QTest::newRow("another machine") << firmwareImage(min, kModel.toLatin1(), 0x3E) << kModel << notFirmware;
        QTest::newRow("32-bit") << firmwareImage(min, kModel.toLatin1(), 0xB7, 1) << kModel << notFirmware;
        QTest::newRow("big-endian") << firmwareImage(min, kModel.toLatin1(), 0xB7, 2, 2) << kModel << notFirmware;
        QByteArray text = firmwareImage(min);
        text.replace(0, 4, "PK\x03\x04");
        QTest::newRow("not ELF") << text << kModel << notFirmware;
        QTest::newRow("another model") << firmwareImage(min, "Quintavellor CORE") << kModel
                                       << "This firmware is not for Quintavellor PRO.";
        QTest::newRow("model trimmed") << firmwareImage(min) << "  Quintavellor PRO " << "";
        QTest::newRow("no model known") << firmwareImage(min, {}) << "" << "";
    }

    void imageCheck()
    {
        QFETCH(QByteArray, image);
        QFETCH(QString, model);
        QFETCH(QString, problem);
        const auto found = QuintavellorFirmware::imageProblem(image, model, QStringLiteral("qvupd"));
        QCOMPARE(found.value_or(QString()), problem);
    }

    void theDefaultExtensionNamesTheFile()
    {
        const QByteArray image = firmwareImage(QuintavellorFirmware::minImageBytes, kModel.toLatin1(), 0x3E);
        QCOMPARE(QuintavellorFirmware::imageProblem(image, kModel, std::nullopt).value_or(QString()),
                 QStringLiteral("This is not a firmware for this pedal (it needs the model’s .upd file)."));
    }

    void errorTexts()
    {
        QCOMPARE(UpdateCancelled().message(), QStringLiteral("Update cancelled: the pedal’s firmware has not changed."));
        QCOMPARE(FirmwarePasswordNeeded().message(),
                 QStringLiteral("The pedal did not start the update. If the pedal has a password, enter it and try again."));
    }
};

QTEST_GUILESS_MAIN(TestQuintavellorFirmware)
#include "tst_quintavellor_firmware.moc"
