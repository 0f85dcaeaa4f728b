/*
 * Checks the value types and rules around a connected pedal: slot labels and names by model, what
 * a firmware version allows, link bars, level scaling, and the checks on Wi-Fi names and
 * passwords. Nothing is connected; each test builds a value and compares what its methods return.
 * The Wi-Fi tests rely on the device that firmware() shows to support literal credentials, and run
 * the same input with and without it, because the forbidden characters differ.
 */
#include "services/device_service.h"

#include <QTest>

namespace {

// A null name means "same as the model", while an empty but non-null text is kept as an empty
// name. The key is the same for every device and plays no part in the checks.
DeviceInfo device(const QString &model, const QString &firmware = QStringLiteral("2.6.0"),
                  const QString &name = QString())
{
    return DeviceInfo{.key = "COM3", .model = model, .name = name.isNull() ? model : name, .firmware = firmware};
}

} // namespace

class TestDeviceService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Standard models count from 1 with at least two digits, so slot 99 becomes 100. The other
    // models use banks of three: slot 4 is in the second bank (4 / 3 = 1) at its second place (4 %
    // 3 = 1), which gives 02B.
    void presetSlotLabel_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<qint64>("slot");
        QTest::addColumn<QString>("label");
        QTest::newRow("standard first") << "Quintavellor" << qint64(0) << "01";
        QTest::newRow("standard fifth") << "Quintavellor" << qint64(4) << "05";
        QTest::newRow("standard hundredth") << "FALLOWMERE" << qint64(99) << "100";
        QTest::newRow("banks first") << "Quintavellor PRO" << qint64(0) << "01A";
        QTest::newRow("banks fifth") << "Quintavellor PRO" << qint64(4) << "02B";
        QTest::newRow("banks third") << "Quintavellor CORE" << qint64(2) << "01C";
    }
    void presetSlotLabel()
    {
        QFETCH(QString, model);
        QFETCH(qint64, slot);
        QFETCH(QString, label);
        QCOMPARE(device(model).presetSlotLabel(slot), label);
    }

    void names()
    {
        // The model check ignores case and outer spaces, and accepts the second name with a space
        // inside it; a suffix such as PRO makes it a different model.
        QVERIFY(isStandardQuintavellorModel(QStringLiteral(" quintavellor ")));
        QVERIFY(isStandardQuintavellorModel(QStringLiteral("Fallow Mere")));
        QVERIFY(!isStandardQuintavellorModel(QStringLiteral("Quintavellor PRO")));
        const DeviceInfo pro = device("Quintavellor PRO", "2.6.0", "  Quintavellor PRO  ");
        QCOMPARE(pro.displayName(), QStringLiteral("Quintavellor PRO"));
        // A name that merely repeats the model is shown in its proper spelling, whereas a name
        // chosen by the user is left alone.
        QCOMPARE(device("quintavellor").displayName(), QStringLiteral("Quintavellor"));
        QCOMPARE(device("quintavellor", "1.0", "Stage left").displayName(), QStringLiteral("Stage left"));
    }

    void firmware()
    {
        DeviceInfo info = device("Quintavellor PRO", "2.5.3");
        QVERIFY(info.supportsLiteralWifiCredentials());
        // The same firmware on another model gives a different answer, so the version alone does
        // not decide.
        QVERIFY(!device("Quintavellor CORE", "2.5.3").supportsLiteralWifiCredentials());
        // As long as no latest version is known, there is no update to offer.
        QVERIFY(!info.updateAvailable());
        info.latestFirmware = QStringLiteral("2.6.0");
        QVERIFY(info.updateAvailable());
        QCOMPARE(info.copyWith(QStringLiteral("2.6.0")).firmware, QStringLiteral("2.6.0"));
        QVERIFY(!info.copyWith(QStringLiteral("2.6.0")).updateAvailable());
        // No value means "keep the current firmware", not "clear it".
        QCOMPARE(info.copyWith(std::nullopt).firmware, QStringLiteral("2.5.3"));
    }

    void bars_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<std::optional<qint64>>("rssi");
        QTest::addColumn<double>("loss");
        QTest::addColumn<qint64>("bars");
        QTest::addColumn<bool>("weak");
        // USB ignores both the missing reading and the heavy loss, so it is never reported as weak
        // here.
        QTest::newRow("usb always four") << Transport::usb << std::optional<qint64>() << 0.9 << qint64(4) << false;
        QTest::newRow("strong") << Transport::wifi << std::optional<qint64>(-60) << 0.0 << qint64(4) << false;
        // Loss above 0.2 costs one bar: -70 gives 3 bars, and 2 with a loss of 0.25. Exactly 0.2
        // costs nothing, as the next row shows.
        QTest::newRow("lossy -70") << Transport::wifi << std::optional<qint64>(-70) << 0.25 << qint64(2) << false;
        QTest::newRow("loss at 0.2 keeps bars")
            << Transport::wifi << std::optional<qint64>(-70) << 0.2 << qint64(3) << false;
        QTest::newRow("-78") << Transport::bluetooth << std::optional<qint64>(-78) << 0.0 << qint64(2) << false;
        // One bar is where a link starts to count as weak; the two bars of the row before do not.
        QTest::newRow("-86 is weak") << Transport::bluetooth << std::optional<qint64>(-86) << 0.0 << qint64(1) << true;
        // A wireless link without a reading is treated as the worst case, not as unknown.
        QTest::newRow("no reading") << Transport::wifi << std::optional<qint64>() << 0.0 << qint64(0) << true;
        QTest::newRow("never below zero") << Transport::wifi << std::optional<qint64>(-95) << 0.5 << qint64(0) << true;
    }
    void bars()
    {
        QFETCH(Transport, transport);
        QFETCH(std::optional<qint64>, rssi);
        QFETCH(double, loss);
        QFETCH(qint64, bars);
        QFETCH(bool, weak);
        const LinkQuality quality{.transport = transport, .rssi = rssi, .loss = loss};
        QCOMPARE(quality.bars(), bars);
        QCOMPARE(quality.weak(), weak);
    }

    void levels()
    {
        // The scale runs from the floor up to 0, so -30 lies halfway: (-30 + 60) / 60 = 0.5.
        // Values outside are clamped to exactly 0 and 1, which matters because the fuzzy
        // comparison of doubles gives no tolerance around zero.
        const Levels levels{.floor = -60};
        QCOMPARE(levels.fraction(-80), 0.0);
        QCOMPARE(levels.fraction(3), 1.0);
        QCOMPARE(levels.fraction(-30), 0.5);
    }

    void wifiStatus()
    {
        // Being connected takes both the state and a network name. The extra parentheses keep the
        // comma inside the braces from splitting the macro argument.
        QVERIFY((WifiStatus{"Home", WifiState::connected}).connected());
        QVERIFY(!(WifiStatus{"", WifiState::connected}).connected());
        QVERIFY(!(WifiStatus{"Home", WifiState::connecting}).connected());
    }

    void wifiNameError_data()
    {
        QTest::addColumn<QString>("ssid");
        QTest::addColumn<bool>("literalDevice");
        QTest::addColumn<QString>("error");
        // This letter takes two bytes in UTF-8. The limit counts bytes although the message speaks
        // of characters: 11 letters make 22 bytes and pass, 17 make 34 and fail while being well
        // under 32 letters.
        const QString twoByte = QString(11, QChar(0x00E9));
        QTest::newRow("22 bytes pass") << twoByte << false << "";
        QTest::newRow("34 bytes fail") << QString(17, QChar(0x00E9)) << false
                                       << "Network names are at most 32 characters";
        QTest::newRow("blank") << "   " << false << "Enter the network name";
        QTest::newRow("line break") << "Home\nNet" << false
                                    << "Network names cannot contain line breaks or control characters";
        QTest::newRow("delete char") << QStringLiteral("Home\x7f") << false
                                     << "Network names cannot contain line breaks or control characters";
        // The character rules swap with the device: without literal support the apostrophe is
        // refused and the brace and quote pass; with it the apostrophe passes and the other two
        // are refused.
        QTest::newRow("apostrophe without literal device")
            << "Bob's" << false << "The pedal can’t join networks whose name contains '";
        QTest::newRow("apostrophe with literal device") << "Bob's" << true << "";
        QTest::newRow("brace with literal device") << "Net}" << true
                                                   << "This pedal firmware cannot save the character } in Wi-Fi "
                                                      "settings. Use a network name and password without it.";
        QTest::newRow("brace otherwise") << "Net}" << false << "";
        QTest::newRow("quote with literal device")
            << "Net\"work" << true << "Remove special characters, they can break the connection";
        QTest::newRow("quote otherwise") << "Net\"work" << false << "";
    }
    void wifiNameError()
    {
        QFETCH(QString, ssid);
        QFETCH(bool, literalDevice);
        QFETCH(QString, error);
        const DeviceInfo pro = device("Quintavellor PRO", "2.5.3");
        // The leading colons are needed because the test method of the same name hides the free
        // function. A null device selects the ordinary rules, and no error compares equal to the
        // empty text in the table.
        QCOMPARE(::wifiNameError(ssid, literalDevice ? &pro : nullptr).value_or(QString()), error);
    }

    void wifiPasswordError_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<bool>("literalDevice");
        QTest::addColumn<QString>("error");
        // An open network needs no password, so the minimum of 8 applies to the secure rows only;
        // there the accepted range ends at 63.
        QTest::newRow("open network, empty") << "" << false << false << "";
        QTest::newRow("secure, empty") << "" << true << false << "Wi-Fi passwords are at least 8 characters";
        QTest::newRow("seven") << "1234567" << true << false << "Wi-Fi passwords are at least 8 characters";
        QTest::newRow("sixty-three") << QString(63, 'x') << true << false << "";
        QTest::newRow("sixty-four") << QString(64, 'x') << true << false << "Wi-Fi passwords are at most 63 characters";
        QTest::newRow("tab") << "pass\tword" << true << false
                             << "Wi-Fi passwords cannot contain line breaks or control characters";
        // The passwords in the character rows have at least 8 characters, so the length rule
        // cannot answer first and hide the rule being tested.
        QTest::newRow("apostrophe, no device")
            << "it's long" << true << false << "The pedal can’t use a password that contains '";
        QTest::newRow("apostrophe, literal device") << "it's long" << true << true << "";
        QTest::newRow("brace, literal device") << "pass}word" << true << true
                                               << "This pedal firmware cannot save the character } in Wi-Fi settings. "
                                                  "Use a network name and password without it.";
        // Exactly 8 characters long, and shaped like the end of one quoted text and the start of
        // the next. It is refused only where credentials are sent literally; the row after it
        // passes without such a device.
        QTest::newRow("quote, literal device")
            << "pass\",\"x" << true << true << "Remove special characters, they can break the connection";
        QTest::newRow("quote, JSON device") << "pass\",\"x" << true << false << "";
        // A backslash is accepted even on the literal device, unlike the quote and the brace.
        QTest::newRow("backslash, literal device") << "pass\\word" << true << true << "";
    }
    void wifiPasswordError()
    {
        QFETCH(QString, password);
        QFETCH(bool, secure);
        QFETCH(bool, literalDevice);
        QFETCH(QString, error);
        const DeviceInfo pro = device("Quintavellor PRO", "2.5.3");
        QCOMPARE(::wifiPasswordError(password, secure, literalDevice ? &pro : nullptr).value_or(QString()), error);
    }

    void sharedEvents()
    {
        // Repeated calls must return the same pointer, so the event is one shared object. The cast
        // then confirms that the other event really has its own type behind the pointer.
        QCOMPARE(LinkLost::instance(), LinkLost::instance());
        QVERIFY(dynamic_cast<const LinkTrouble *>(LinkTrouble::instance().get()));
    }
};

QTEST_GUILESS_MAIN(TestDeviceService)
#include "tst_device_service.moc"
