#include "models.h"
#include "painter_image.h"
#include "ui/widgets/effect_symbol.h"

#include <QTest>

Q_DECLARE_METATYPE(EffectSymbol)

namespace {

constexpr QRgb ink = 0xFF112233;

bool isClear(QRgb pixel)
{
    return qAlpha(pixel) == 0;
}

} // namespace

class TestEffectSymbol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void symbolFromPathOrName_data()
    {
        using enum EffectSymbol;
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<EffectSymbol>("expected");
        QTest::newRow("path segment wins") << "root\\app\\reverb"
                                           << "Delay" << reverb;
        QTest::newRow("segment without keyword") << "root\\app\\fx3"
                                                 << "Dyna Comp" << dynamicComp;
        QTest::newRow("forward slashes") << "root/app/Stereo_IR"
                                         << "" << ir;
        QTest::newRow("trailing number of segment") << "root\\app\\delay2"
                                                    << "" << delay;
        QTest::newRow("demo block") << ""
                                    << "Vintage chorus" << vintageChorus;
        QTest::newRow("name with number") << ""
                                          << "Chorus 2" << vintageChorus;
        QTest::newRow("no prefix matching") << ""
                                            << "Pitch Shifter" << unknown;
        QTest::newRow("hyphen and number") << ""
                                           << "EQ-10" << graphicEq;
        QTest::newRow("leading number stays") << ""
                                              << "10 EQ" << unknown;
        QTest::newRow("inner number stays") << ""
                                            << "3 Band EQ" << unknown;
        QTest::newRow("underscore") << ""
                                    << "Noise_Gate" << gate;
        QTest::newRow("upper case") << ""
                                    << "AMP1" << amp;
        QTest::newRow("path ends in separator") << "root\\app\\"
                                                << "Rotary" << rotary;
        QTest::newRow("classic pitch") << "root\\app\\pitchtime"
                                       << "" << classicPitch;
        QTest::newRow("detune chorus") << ""
                                       << "DT CHR" << detuneChorus;
        QTest::newRow("pickup simulator") << ""
                                          << "Pickup Simulator" << pickup;
        QTest::newRow("parametric eq") << "root\\app\\parametric_eq"
                                       << "" << parametricEq;
        QTest::newRow("cabinet") << ""
                                 << "Cabinet" << ir;
        QTest::newRow("zramp") << ""
                               << "ZRAMP" << zramp;
        QTest::newRow("expression") << ""
                                    << "Expr" << expression;
        QTest::newRow("nothing") << ""
                                 << "" << unknown;
    }

    void symbolFromPathOrName()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(EffectSymbol, expected);
        QCOMPARE(effectSymbolFor(path, name), expected);
        Block block;
        block.nodePath = path;
        block.name = name;
        QCOMPARE(symbolOf(block), expected);
    }

    void strokesScaleWithTheShorterSide_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("stroke");
        QTest::addColumn<QPoint>("clear");
        // The gate's square has its left side on x = 6 of the grid, 2 units wide.
        QTest::newRow("32") << QSize(32, 32) << QPoint(5, 16) << QPoint(9, 9);
        QTest::newRow("96") << QSize(96, 96) << QPoint(16, 48) << QPoint(14, 48);
        QTest::newRow("wide box centres the grid") << QSize(64, 32) << QPoint(21, 16) << QPoint(5, 16);
    }

    void strokesScaleWithTheShorterSide()
    {
        QFETCH(QSize, size);
        QFETCH(QPoint, stroke);
        QFETCH(QPoint, clear);
        const QImage image = paintedImage(EffectSymbolPainter(EffectSymbol::gate, ink), size);
        QCOMPARE(image.pixel(stroke), ink);
        QVERIFY(isClear(image.pixel(clear)));
    }

    void solidFiguresAreFilled()
    {
        // The pitch note head is a filled ellipse in the box (5,21)-(14,28).
        const QImage image = paintedImage(EffectSymbolPainter(EffectSymbol::polyPitch, ink), QSize(32, 32));
        QCOMPARE(image.pixel(9, 24), ink);
        // The delay's first line runs at x = 3.5 from y = 3.5 to 28.5.
        const QImage delay = paintedImage(EffectSymbolPainter(EffectSymbol::delay, ink), QSize(32, 32));
        QCOMPARE(delay.pixel(3, 16), ink);
        QVERIFY(isClear(delay.pixel(3, 31)));
    }

    void everySymbolDrawsSomething()
    {
        for (int i = 0; i <= int(EffectSymbol::unknown); ++i) {
            const QImage image = paintedImage(EffectSymbolPainter(EffectSymbol(i), ink), QSize(32, 32));
            int inked = 0;
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    inked += image.pixel(x, y) == ink;
            QVERIFY2(inked > 20, qPrintable(QString::number(i)));
        }
    }

    void emptySizeDrawsNothing()
    {
        const QImage image = paintedImage(EffectSymbolPainter(EffectSymbol::gate, ink), QSize(8, 8), QSizeF(0, 0));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                QVERIFY(isClear(image.pixel(x, y)));
    }

    void repaintsWhenSymbolOrColourChanges()
    {
        const EffectSymbolPainter painter(EffectSymbol::drive, ink);
        QVERIFY(!EffectSymbolPainter(EffectSymbol::drive, ink).shouldRepaint(painter));
        QVERIFY(EffectSymbolPainter(EffectSymbol::amp, ink).shouldRepaint(painter));
        QVERIFY(EffectSymbolPainter(EffectSymbol::drive, 0xFF112234).shouldRepaint(painter));
    }

    void colours_data()
    {
        using enum EffectSymbol;
        QTest::addColumn<EffectSymbol>("symbol");
        QTest::addColumn<QRgb>("background");
        QTest::addColumn<QRgb>("ink");
        QTest::newRow("gate") << gate << QRgb(0xFF41482B) << QRgb(0xFFE0EBC8);
        QTest::newRow("delay with expression") << delay << QRgb(0xFF2C5427) << QRgb(0xFFC9F2B5);
        QTest::newRow("detune chorus with amp") << detuneChorus << QRgb(0xFF793D33) << QRgb(0xFFFFDACE);
        QTest::newRow("ir") << ir << QRgb(0xFF80451E) << QRgb(0xFFFFE6BE);
        QTest::newRow("pickup") << pickup << QRgb(0xFF006878) << QRgb(0xFFB4F5F1);
        QTest::newRow("unknown") << unknown << QRgb(0xFF39434D) << QRgb(0xFFE0E9F1);
    }

    void colours()
    {
        QFETCH(EffectSymbol, symbol);
        QFETCH(QRgb, background);
        QFETCH(QRgb, ink);
        QCOMPARE(EffectSymbolColors::background(symbol), background);
        QCOMPARE(EffectSymbolColors::ink(symbol), ink);
    }

    void iconTileAndInk_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("framed");
        QTest::addColumn<QRgb>("tile");
        QTest::addColumn<QRgb>("stroke");
        const QRgb background = EffectSymbolColors::background(EffectSymbol::unknown);
        const QRgb symbolInk = EffectSymbolColors::ink(EffectSymbol::unknown);
        QTest::newRow("framed on") << true << true << background << symbolInk;
        QTest::newRow("framed off") << false << true << QRgb(0xFF30363A) << QRgb(0xFFABB6BC);
        QTest::newRow("bare on") << true << false << QRgb(0) << symbolInk;
        QTest::newRow("bare off") << false << false << QRgb(0) << QRgb(0xFFABB6BC);
    }

    void iconTileAndInk()
    {
        QFETCH(bool, on);
        QFETCH(bool, framed);
        QFETCH(QRgb, tile);
        QFETCH(QRgb, stroke);
        QCOMPARE(EffectIcon(EffectSymbol::unknown, 100, on, framed).size(), QSize(100, 100));
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter canvas(&image);
        EffectIcon::paint(canvas, EffectSymbol::unknown, 100, on, framed);
        canvas.end();
        // Inside the tile's edge but outside the symbol's margin of 12.
        QCOMPARE(image.pixel(5, 30), tile);
        // The unknown symbol's left line runs along y = 16 of the grid from x = 1 to 10.
        const double scale = framed ? 76.0 / 32 : 100.0 / 32;
        const double margin = framed ? 12 : 0;
        QCOMPARE(image.pixel(int(margin + 5 * scale), int(margin + 16 * scale)), stroke);
    }
};

QTEST_MAIN(TestEffectSymbol)
#include "tst_effect_symbol.moc"
