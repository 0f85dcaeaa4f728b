#include "ui/theme.h"

#include <QTest>
#include <cmath>

Q_DECLARE_METATYPE(Brightness)

namespace {

// `from` moved towards `to` by `share`, component by component.
QRgb partWay(QRgb from, QRgb to, double share)
{
    const auto c = [share](int a, int b) { return int(std::lround(a + (b - a) * share)); };
    return qRgba(c(qRed(from), qRed(to)), c(qGreen(from), qGreen(to)), c(qBlue(from), qBlue(to)), 255);
}

} // namespace

class TestTheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void graphiteKeepsTheSurfaces()
    {
        const Theme dark = buildTheme(Brightness::dark, QStringLiteral("graphite"));
        const Theme light = buildTheme(Brightness::light, QStringLiteral("graphite"));
        QCOMPARE(dark.colors.surface, 0xFF111214u);
        QCOMPARE(light.colors.surface, 0xFFF6F6F7u);
        QCOMPARE(dark.pageBackground, dark.colors.surface);
        QCOMPARE(light.pageBackground, light.colors.surface);
        QCOMPARE(dark.palette().color(QPalette::Window).rgba(), 0xFF111214u);
    }

    void fixedRolesOverTheGeneratedScheme()
    {
        const Theme dark = buildTheme(Brightness::dark, QStringLiteral("graphite"));
        const Theme light = buildTheme(Brightness::light, QStringLiteral("graphite"));
        QCOMPARE(dark.colors.primary, 0xFFFF9900u);
        QCOMPARE(light.colors.primary, 0xFF8A5000u);
        QCOMPARE(light.colors.onInverseSurface, 0xFFECEDEFu);
        // Roles the app does not set keep the tonal-spot values.
        QCOMPARE(dark.colors.error, 0xFFFFB4ABu);
        QCOMPARE(light.colors.tertiary, 0xFF58633Au);
        QCOMPARE(light.colors.surfaceDim, 0xFFE6D7CDu);
        QCOMPARE(dark.modeAccent, 0xFFFF9900u);
        QCOMPARE(light.modeAccent, 0xFF8A5000u);
        QCOMPARE(light.palette().color(QPalette::Link).rgba(), 0xFF8A5000u);
    }

    void otherKeysAreIvory_data()
    {
        QTest::addColumn<QString>("style");
        QTest::newRow("ivory") << QStringLiteral("ivory");
        QTest::newRow("empty") << QString();
        QTest::newRow("unknown") << QStringLiteral("purple");
    }

    void otherKeysAreIvory()
    {
        QFETCH(QString, style);
        for (const Brightness brightness : {Brightness::dark, Brightness::light}) {
            const Theme theme = buildTheme(brightness, style);
            QCOMPARE(theme, buildTheme(brightness, QStringLiteral("ivory")));
            QVERIFY(theme != buildTheme(brightness, QStringLiteral("graphite")));
        }
    }

    void tintsMoveTheSurfacesTowardsThePaletteColour_data()
    {
        QTest::addColumn<Brightness>("brightness");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QRgb>("tint");
        QTest::addColumn<double>("strength");
        QTest::newRow("dark ivory") << Brightness::dark << QStringLiteral("ivory") << QRgb(0xFFC4A77D) << 0.12;
        QTest::newRow("dark green") << Brightness::dark << QStringLiteral("green") << QRgb(0xFF52725D) << 0.12;
        QTest::newRow("light green") << Brightness::light << QStringLiteral("green") << QRgb(0xFF52725D) << 0.10;
    }

    void tintsMoveTheSurfacesTowardsThePaletteColour()
    {
        QFETCH(Brightness, brightness);
        QFETCH(QString, style);
        QFETCH(QRgb, tint);
        QFETCH(double, strength);
        const ColorScheme plain = buildTheme(brightness, QStringLiteral("graphite")).colors;
        const Theme tinted = buildTheme(brightness, style);
        QCOMPARE(tinted.colors.surface, partWay(plain.surface, tint, strength));
        QCOMPARE(tinted.colors.surfaceContainerHighest, partWay(plain.surfaceContainerHighest, tint, strength));
        QCOMPARE(qAlpha(tinted.colors.surface), 255);
        QCOMPARE(tinted.pageBackground, tinted.colors.surface);
        // Only the six surfaces change.
        QCOMPARE(tinted.colors.onSurface, plain.onSurface);
        QCOMPARE(tinted.colors.surfaceVariant, plain.surfaceVariant);
    }

    void lightLowestAndLowStayEqualWhenTinted()
    {
        const Theme light = buildTheme(Brightness::light, QStringLiteral("ivory"));
        QCOMPARE(buildTheme(Brightness::light, QStringLiteral("graphite")).colors.surfaceContainerLow, 0xFFFFFFFFu);
        QCOMPARE(light.colors.surfaceContainerLowest, light.colors.surfaceContainerLow);
        QVERIFY(light.colors.surfaceContainerLow != 0xFFFFFFFFu);
    }

    void fixedAccentInBothBrightnesses()
    {
        // Filled buttons and the active slider track stay amber in the light theme, whose primary
        // is darker; outlined and text buttons follow the mode.
        const QString sheet = buildTheme(Brightness::light, QStringLiteral("graphite")).styleSheet();
        QVERIFY(sheet.contains(QStringLiteral("QPushButton:enabled { background: #ff9900; color: #140a04;")));
        QVERIFY(sheet.contains(QStringLiteral("QSlider::sub-page:horizontal { background: #ff9900;")));
        QVERIFY(sheet.contains(
            QStringLiteral("QPushButton[variant=\"text\"]:enabled { background: transparent; color: #8a5000;")));
    }

    void opSetsTheRoundedAlpha_data()
    {
        QTest::addColumn<double>("opacity");
        QTest::addColumn<QRgb>("expected");
        QTest::newRow("half") << 0.5 << QRgb(0x80FF9900);
        QTest::newRow("above one") << 1.2 << QRgb(0xFFFF9900);
        QTest::newRow("below zero") << -0.1 << QRgb(0x00FF9900);
        QTest::newRow("from translucent") << 0.55 << QRgb(0x8CFF9900);
    }

    void opSetsTheRoundedAlpha()
    {
        QFETCH(double, opacity);
        QFETCH(QRgb, expected);
        QCOMPARE(op(0x40FF9900, opacity), expected);
    }

    void shadeMovesTowardsWhiteOrBlack_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<QRgb>("expected");
        QTest::newRow("unchanged") << 0.0 << QRgb(0xFF804020);
        QTest::newRow("white") << 1.0 << QRgb(0xFFFFFFFF);
        QTest::newRow("quarter to black") << -0.25 << QRgb(0xFF603018);
        QTest::newRow("half to white") << 0.5 << QRgb(0xFFC0A090);
    }

    void shadeMovesTowardsWhiteOrBlack()
    {
        QFETCH(double, t);
        QFETCH(QRgb, expected);
        QCOMPARE(shade(0xFF804020, t), expected);
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
