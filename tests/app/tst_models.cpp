#include "models.h"

#include <QTest>
#include <cmath>

class TestModels : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void curve_data()
    {
        QTest::addColumn<double>("shape");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("normalized");
        QTest::newRow("linear middle") << 0.5 << 0.0 << 10.0 << 5.0 << 0.5;
        QTest::newRow("quarter at the middle") << 0.25 << 0.0 << 100.0 << 25.0 << 0.5;
        QTest::newRow("three quarters at the middle") << 0.75 << -20.0 << 20.0 << 10.0 << 0.5;
        QTest::newRow("below range clamps") << 0.5 << 0.0 << 10.0 << -3.0 << 0.0;
        QTest::newRow("above range clamps") << 0.25 << 0.0 << 10.0 << 12.0 << 1.0;
        QTest::newRow("shape clamped low") << 0.0 << 0.0 << 1.0 << 0.02 << 0.5;
        QTest::newRow("shape clamped high") << 1.0 << 0.0 << 1.0 << 0.98 << 0.5;
        QTest::newRow("empty range is defined") << 0.5 << 4.0 << 4.0 << 4.0 << 0.0;
        QTest::newRow("empty range with curve") << 0.25 << 4.0 << 4.0 << 9.0 << 0.0;
    }
    void curve()
    {
        QFETCH(double, shape);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, value);
        QFETCH(double, normalized);
        const Param param{.shape = shape, .name = "P", .value = value, .min = min, .max = max};
        QVERIFY(std::isfinite(param.normalized()));
        QVERIFY2(std::abs(param.normalized() - normalized) < 1e-9, qPrintable(QString::number(param.normalized())));
        // Inside the range the knob position leads back to the value.
        if (value >= min && value <= max && max > min)
            QVERIFY(std::abs(param.fromNormalized(param.normalized()) - value) < 1e-9);
    }

    void fromNormalizedClampsPosition()
    {
        const Param param{.shape = 0.25, .min = 0, .max = 100};
        QCOMPARE(param.fromNormalized(-1), 0.0);
        QCOMPARE(param.fromNormalized(2), 100.0);
        QVERIFY(std::abs(param.fromNormalized(0.5) - 25.0) < 1e-9);
        const Param empty{.min = 3, .max = 3};
        QCOMPARE(empty.fromNormalized(0.7), 3.0);
    }

    void format_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<bool>("isSigned");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole, no decimals") << 2.0 << 0 << false << ""
                                            << "2";
        QTest::newRow("fraction forces one digit") << 2.5 << 0 << false << ""
                                                   << "2.5";
        QTest::newRow("signed with unit") << 3.5 << 1 << true << "dB"
                                          << "+3.5 dB";
        QTest::newRow("raw value decides the sign") << 0.04 << 1 << true << ""
                                                    << "+0.0";
        QTest::newRow("zero has no sign") << 0.0 << 1 << true << "dB"
                                          << "0.0 dB";
        QTest::newRow("negative") << -12.25 << 2 << true << "dB"
                                  << "-12.25 dB";
        QTest::newRow("rounded") << 1.26 << 1 << false << "ms"
                                 << "1.3 ms";
    }
    void format()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(bool, isSigned);
        QFETCH(QString, unit);
        QFETCH(QString, text);
        const Param param{
            .value = value, .min = -100, .max = 100, .unit = unit, .decimals = decimals, .isSigned = isSigned};
        QCOMPARE(param.format(value), text);
        QCOMPARE(param.display(), text);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("max");
        QTest::addColumn<std::optional<double>>("result");
        QTest::newRow("comma decimal") << "gain 12,5 dB" << 20.0 << std::optional<double>(12.5);
        QTest::newRow("out of range") << "gain 12,5 dB" << 10.0 << std::optional<double>();
        QTest::newRow("no number") << "loud" << 10.0 << std::optional<double>();
        QTest::newRow("first number wins") << "3 or 4" << 10.0 << std::optional<double>(3.0);
        QTest::newRow("signed") << "+7.25" << 10.0 << std::optional<double>(7.25);
        QTest::newRow("bounds included") << "10" << 10.0 << std::optional<double>(10.0);
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(double, max);
        QFETCH(std::optional<double>, result);
        const Param param{.min = 0, .max = max};
        QCOMPARE(param.parse(text), result);
    }

    void clampAndRange()
    {
        const Param param{.min = -15, .max = 15, .unit = "dB", .isSigned = true};
        QCOMPARE(param.clampValue(20), 15.0);
        QCOMPARE(param.clampValue(-20), -15.0);
        QCOMPARE(param.clampValue(3), 3.0);
        QCOMPARE(param.rangeText(), QStringLiteral("-15 dB to +15 dB"));
    }

    void blockCopyOwnsItsParams()
    {
        Block block{.name = "Amp", .kind = BlockKind::amp, .params = {Param{.name = "Gain", .value = 4}}};
        Block copy = block.copy();
        copy.params[0].value = 9;
        QCOMPARE(block.params[0].value, 4.0);
        QCOMPARE(copy.params[0].value, 9.0);
    }

    void typeLabel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<BlockKind>("kind");
        QTest::addColumn<QString>("label");
        QTest::newRow("amp") << "Amp" << BlockKind::amp << "Capture";
        QTest::newRow("drive by name") << "Drive" << BlockKind::pedal << "Capture";
        QTest::newRow("cab") << "Cab" << BlockKind::cab << "IR pair";
        QTest::newRow("other") << "Delay" << BlockKind::pedal << "Type";
    }
    void typeLabel()
    {
        QFETCH(QString, name);
        QFETCH(BlockKind, kind);
        QFETCH(QString, label);
        QCOMPARE((Block{.name = name, .kind = kind}).typeLabel(), label);
    }

    void texts()
    {
        QCOMPARE(pathName(0), QStringLiteral("A"));
        QCOMPARE(pathName(2), QStringLiteral("C"));
        QCOMPARE(formatDb(3), QStringLiteral("+3 dB"));
        QCOMPARE(formatDb(0), QStringLiteral("0 dB"));
        QCOMPARE(formatDb(-2), QStringLiteral("-2 dB"));
        QCOMPARE(enumText(Transport::usb), QStringLiteral("Transport.usb"));
        QCOMPARE(enumText(WifiJoin::wrongPassword), QStringLiteral("WifiJoin.wrongPassword"));
        QCOMPARE(label(LibraryKind::zramps), QStringLiteral("ZrAmp"));
        QCOMPARE(label(PnamVariant::authorZedizOrovUro), QStringLiteral("ZedizOrovUro"));
    }

    void settingsDefaults()
    {
        const DeviceSettings settings;
        QCOMPARE(settings.tunerRef, 440);
        QCOMPARE(settings.tempo, 120);
        QCOMPARE(settings.screenColor, Argb(0xFFE8641E));
        QCOMPARE(settings.knobTargets.size(), 4);
        QCOMPARE(settings.knobTargets.first(), QStringLiteral("Amp · Gain"));
    }
};

QTEST_GUILESS_MAIN(TestModels)
#include "tst_models.moc"
