#include "ui/theme.h"

#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <memory>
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
    // The toolkit's own default button, disabled (a file dialog's "Open" before a file is chosen),
    // shows its label in either theme.
    void aDisabledStockButtonShowsItsLabel_data()
    {
        QTest::addColumn<Brightness>("brightness");
        QTest::newRow("dark") << Brightness::dark;
        QTest::newRow("light") << Brightness::light;
    }

    void aDisabledStockButtonShowsItsLabel()
    {
        QFETCH(Brightness, brightness);
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        QVERIFY(fusion);
        QWidget window;
        window.setStyle(fusion.get());
        window.setPalette(buildTheme(brightness, QStringLiteral("ivory")).palette());
        auto *open = new QPushButton(QStringLiteral("Open"), &window);
        open->setStyle(fusion.get());
        open->setDefault(true);
        open->setEnabled(false);
        open->setGeometry(0, 0, 80, 30);
        const QImage shot = open->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        const QRgb fill = shot.pixel(QPoint(8, 15) * ratio);
        int contrast = 0;
        for (int y = 9; y < 21; ++y)
            for (int x = 20; x < 60; ++x) {
                const QRgb pixel = shot.pixel(QPoint(x, y) * ratio);
                contrast = std::max(contrast, std::abs(qGray(pixel) - qGray(fill)));
            }
        // A hidden label leaves a few grey levels of gradient; a disabled one stands out by some 30.
        QVERIFY2(contrast >= 24, qPrintable(QString::number(contrast)));
    }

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

    void componentsFollowTheScheme()
    {
        const Theme light = buildTheme(Brightness::light, QStringLiteral("green"));
        const ComponentTheme &k = light.components;
        // Fixed accents stay amber in the light theme, whose primary is darker.
        QCOMPARE(k.sliderActiveTrack, 0xFFFF9900u);
        QCOMPARE(k.filledBackground, 0xFFFF9900u);
        QCOMPARE(k.filledForeground, 0xFF140A04u);
        QCOMPARE(k.switchTrackOn, 0xFFFF9900u);
        QCOMPARE(k.switchThumbOn, 0xFF140A04u);
        QCOMPARE(k.fabBackground, 0xFFFF9900u);
        QCOMPARE(k.outlinedForeground, 0xFF8A5000u);
        QCOMPARE(k.textForeground, 0xFF8A5000u);
        // Tinted surfaces flow into the navigation and the inactive track.
        QCOMPARE(k.sliderInactiveTrack, light.colors.surfaceContainerHighest);
        QCOMPARE(k.railBackground, light.colors.surfaceContainerLowest);
        QCOMPARE(k.navigationBarIndicator, light.colors.surfaceContainerHighest);
        QCOMPARE(k.railSelectedIcon, 0xFF8A5000u);
        QCOMPARE(k.dividerColor, light.colors.outlineVariant);
        QCOMPARE(k.fieldBorder, light.colors.outlineVariant);
        QCOMPARE(k.outlinedSide, light.colors.outline);
        QCOMPARE(k.navigationBarHeight, 64.0);
        QCOMPARE(k.fabRadius, 10.0);
        QCOMPARE(k.chipRadius, 4.0);
    }

    void styleSheetDrawsTheButtonVariants_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QRgb>("edge");
        const Theme light = buildTheme(Brightness::light, QStringLiteral("graphite"));
        QTest::newRow("filled") << QString() << true << QRgb(0xFFFF9900);
        QTest::newRow("fab") << QStringLiteral("fab") << true << QRgb(0xFFFF9900);
        QTest::newRow("outlined side") << QStringLiteral("outlined") << true << light.colors.outline;
        QTest::newRow("text") << QStringLiteral("text") << true << light.pageBackground;
    }

    void styleSheetDrawsTheButtonVariants()
    {
        QFETCH(QString, variant);
        QFETCH(bool, enabled);
        QFETCH(QRgb, edge);
        const Theme light = buildTheme(Brightness::light, QStringLiteral("graphite"));
        QWidget host;
        host.setPalette(light.palette());
        host.setAutoFillBackground(true);
        host.setStyleSheet(light.styleSheet());
        auto *button = new QPushButton(QStringLiteral("Save"), &host);
        if (!variant.isEmpty())
            button->setProperty("variant", variant);
        button->setEnabled(enabled);
        button->setGeometry(10, 10, 120, 40);
        host.resize(140, 60);
        const QImage image = host.grab().toImage();
        // On the left edge, half way down: past the rounded corner, before the label.
        QCOMPARE(image.pixel(10, 30), edge);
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
