#include "ui/app_frame.h"
#include "ui/widgets/brand.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/led_dot.h"
#include "ui/widgets/level_meter.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/signal_bars.h"
#include "ui/widgets/slot_codes.h"
#include "ui/widgets/value_slider.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(LinkQuality)
Q_DECLARE_METATYPE(Levels)

namespace {

const Theme &dark()
{
    return AppFrame::fallbackTheme();
}

// The widget drawn alone, without a background, on a transparent image the size of its hint (or
// `size`).
QImage render(QWidget &widget, QSize size = {})
{
    widget.resize(size.isValid() ? size : widget.sizeHint());
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

} // namespace

class TestSharedElements : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void slotCodes_data()
    {
        QTest::addColumn<qint64>("index");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("code");
        QTest::newRow("first") << qint64(0) << QString() << QStringLiteral("01A");
        QTest::newRow("bank 2, last") << qint64(5) << QString() << QStringLiteral("02C");
        QTest::newRow("three digits") << qint64(299) << QString() << QStringLiteral("100C");
        QTest::newRow("sequential device") << qint64(2) << QStringLiteral("Quintavellor") << QStringLiteral("03");
        QTest::newRow("banked device") << qint64(4) << QStringLiteral("Quintavellor PRO") << QStringLiteral("02B");
    }

    void slotCodes()
    {
        QFETCH(qint64, index);
        QFETCH(QString, model);
        QFETCH(QString, code);
        DeviceInfo device;
        device.model = model;
        QCOMPARE(slotCodeOf(index, model.isEmpty() ? nullptr : &device), code);
        QCOMPARE(slotCode(0, 1), QStringLiteral("01B"));
        QCOMPARE(slotCode(11, 2), QStringLiteral("12C"));
    }

    void meterTexts_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("fraction");
        QTest::newRow("below the floor") << -60.4 << QStringLiteral("-inf dB") << 0.0;
        QTest::newRow("at the floor") << -60.0 << QStringLiteral("-inf dB") << 0.0;
        QTest::newRow("within half a dB of it") << -59.6 << QStringLiteral("-inf dB") << 0.4 / 60;
        QTest::newRow("half a dB above it") << -59.5 << QStringLiteral("-inf dB") << 0.5 / 60;
        QTest::newRow("just above") << -59.4 << QStringLiteral("-59 dB") << 0.6 / 60;
        QTest::newRow("middle") << -30.0 << QStringLiteral("-30 dB") << 0.5;
        QTest::newRow("above 0") << 2.0 << QStringLiteral("0 dB") << 1.0;
    }

    void meterTexts()
    {
        QFETCH(double, level);
        QFETCH(QString, text);
        QFETCH(double, fraction);
        QCOMPARE(meterText(level, -60), text);
        QCOMPARE(meterFraction(level, -60), fraction);
    }

    void levelMeterFillsTheRampUpToTheLevel()
    {
        LevelMeter meter(QStringLiteral("In 1"), -30, -60);
        const QImage image = render(meter, QSize(400, 24));
        const QRectF bar = meter.barRect();
        const int y = int(bar.center().y());
        const auto at = [&](double share) { return image.pixel(int(bar.left() + bar.width() * share), y); };
        QCOMPARE(at(0.25), LevelMeter::green);
        QCOMPARE(at(0.45), LevelMeter::green);
        QCOMPARE(at(0.55), dark().colors.surfaceContainerHighest);
        meter.setLevel(2, -60);
        const QImage full = render(meter, meter.size());
        QCOMPARE(full.pixel(int(bar.left() + bar.width() * 0.7), y), LevelMeter::yellow);
        QCOMPARE(full.pixel(int(bar.left() + bar.width() * 0.95), y), LevelMeter::red);
        QCOMPARE(meter.valueText(), QStringLiteral("0 dB"));
        meter.setLevel(-60.4, -60);
        const QImage empty = render(meter, meter.size());
        QCOMPARE(empty.pixel(int(bar.left() + bar.width() * 0.1), y), dark().colors.surfaceContainerHighest);
    }

    void inputCaption_data()
    {
        QTest::addColumn<Levels>("levels");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("clipping");
        QTest::addColumn<QString>("hint");
        QTest::newRow("no raw levels") << Levels{.in1 = 3, .in2 = 3} << false << false << QString();
        QTest::newRow("calculated level clips where the raw one is missing")
            << Levels{.in1 = 0.5, .in2 = -20, .rawIn2 = -20} << true << true
            << QStringLiteral("Input after digital gain (calculated)\nRaw input: — / -20.0 dB\n"
                              "Input clipping: reduce the source level.");
        QTest::newRow("raw level decides")
            << Levels{.in1 = 1, .in2 = -20, .rawIn1 = -3.24, .rawIn2 = -61} << true << false
            << QStringLiteral("Input after digital gain (calculated)\nRaw input: -3.2 dB / −∞ dB");
        QTest::newRow("raw clipping") << Levels{.in1 = -10, .in2 = -20, .rawIn1 = 0, .rawIn2 = -30} << true << true
                                      << QStringLiteral("Input after digital gain (calculated)\nRaw input: 0.0 dB / "
                                                        "-30.0 dB\nInput clipping: reduce the source level.");
    }

    void inputCaption()
    {
        QFETCH(Levels, levels);
        QFETCH(bool, shown);
        QFETCH(bool, clipping);
        QFETCH(QString, hint);
        QCOMPARE(inputLevelHint(levels), hint);
        InputMeterCaption caption(levels);
        QCOMPARE(caption.clipping(), clipping);
        QCOMPARE(caption.maximumHeight() > 0, shown);
        if (shown) {
            QCOMPARE(caption.text(), clipping ? QStringLiteral("Input clipping: reduce the source level.")
                                              : QStringLiteral("Input after digital gain (calculated)"));
            QCOMPARE(caption.foregroundRole(), clipping ? QPalette::BrightText : QPalette::PlaceholderText);
            QVERIFY(caption.toolTip().contains(QStringLiteral("Raw input")));
        } else {
            QVERIFY(caption.text().isEmpty());
        }
    }

    void signalBars_data()
    {
        QTest::addColumn<LinkQuality>("quality");
        QTest::addColumn<int>("lit");
        QTest::addColumn<QRgb>("colour");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("usb") << LinkQuality{} << 4 << QRgb(0xFF5BC97A) << QStringLiteral("USB · wired");
        QTest::newRow("strong wifi") << LinkQuality{.transport = Transport::wifi, .rssi = -55} << 4 << QRgb(0xFF5BC97A)
                                     << QStringLiteral("Wi-Fi · -55 dBm");
        QTest::newRow("three") << LinkQuality{.transport = Transport::wifi, .rssi = -65} << 3 << QRgb(0xFF5BC97A)
                               << QStringLiteral("Wi-Fi · -65 dBm");
        QTest::newRow("two") << LinkQuality{.transport = Transport::bluetooth, .rssi = -72} << 2 << QRgb(0xFFFFC14D)
                             << QStringLiteral("Bluetooth · -72 dBm");
        QTest::newRow("lossy") << LinkQuality{.transport = Transport::wifi, .rssi = -72, .loss = 0.3} << 1
                               << QRgb(0xFFFF6B5B) << QStringLiteral("Wi-Fi · -72 dBm");
        QTest::newRow("none") << LinkQuality{.transport = Transport::wifi, .rssi = -95} << 0 << QRgb(0xFFFF6B5B)
                              << QStringLiteral("Wi-Fi · -95 dBm");
    }

    void signalBars()
    {
        QFETCH(LinkQuality, quality);
        QFETCH(int, lit);
        QFETCH(QRgb, colour);
        QFETCH(QString, tooltip);
        SignalBars bars(quality, 20);
        QCOMPARE(bars.sizeHint(), QSize(22, 20));
        QCOMPARE(bars.toolTip(), QStringLiteral("<p>%1</p>").arg(tooltip));
        const QImage image = render(bars);
        const QColor unlit = op(argb(dark().colors.onSurfaceVariant), 0.25);
        for (int i = 0; i < 4; ++i) {
            const QPointF centre = bars.barRect(i).center();
            const QColor drawn = image.pixelColor(centre.toPoint());
            if (i < lit) {
                QCOMPARE(drawn.rgba(), colour);
            } else {
                // Translucent: colour components within the rounding of premultiplied pixels.
                QCOMPARE(drawn.alpha(), unlit.alpha());
                QVERIFY(std::abs(drawn.red() - unlit.red()) <= 2);
            }
        }
        // The bars stand on one base line; the first at the left edge, the last at the right.
        QCOMPARE(bars.barRect(0).left(), 0.0);
        QCOMPARE(bars.barRect(3).right(), 22.0);
        QCOMPARE(bars.barRect(2).bottom(), 20.0);
        QCOMPARE(bars.barRect(0).height(), 6.0);
    }

    void signalBarsShowNothingWithoutAStrength()
    {
        SignalBars bars(LinkQuality{.transport = Transport::bluetooth}, 20);
        QCOMPARE(bars.sizeHint(), QSize(0, 0));
        QVERIFY(bars.toolTip().isEmpty());
        QVERIFY(!signalBarsShown(LinkQuality{.transport = Transport::wifi}));
    }

    void pedalPictures_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("label");
        QTest::newRow("pro, any case, blanks")
            << QStringLiteral("  quintavellor pro ") << QStringLiteral("Quintavellor PRO");
        QTest::newRow("pro wins over core")
            << QStringLiteral("Quintavellor PRO CORE") << QStringLiteral("Quintavellor PRO");
        QTest::newRow("core") << QStringLiteral("Quintavellor Core") << QStringLiteral("Quintavellor CORE");
        QTest::newRow("standard") << QStringLiteral("Quintavellor") << QStringLiteral("Quintavellor");
        QTest::newRow("fallowmere") << QStringLiteral("Fallowmere") << QStringLiteral("Quintavellor");
        QTest::newRow("fallow mere") << QStringLiteral("FALLOW MERE") << QStringLiteral("Quintavellor");
        QTest::newRow("other variant") << QStringLiteral("Quintavellor X") << QString();
        QTest::newRow("other maker") << QStringLiteral("Pro Box") << QString();
    }

    void pedalPictures()
    {
        QFETCH(QString, model);
        QFETCH(QString, label);
        const std::optional<PedalPicture> picture = pedalPictureFor(model);
        QCOMPARE(picture ? picture->label : QString(), label);
        std::unique_ptr<PedalArt> art(PedalArt::of(model, 100));
        QCOMPARE(art != nullptr, !label.isEmpty());
        if (art) {
            QVERIFY(!QPixmap(picture->asset).isNull());
            QCOMPARE(art->sizeHint(), QSize(qRound(100 * picture->aspectRatio), 100));
            QCOMPARE(art->accessibleName(), label);
        }
    }

    void theLogoIsDrawnInOneColour()
    {
        BrevadoLogo logo(30, BrevadoMark::compact, 0xFFFF9900);
        QCOMPARE(logo.sizeHint(), QSize(223, 30));
        QCOMPARE(logo.accessibleName(), QStringLiteral("Brevado"));
        const QImage image = render(logo);
        int amber = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 255) {
                    QCOMPARE(pixel.rgb(), 0xFFFF9900u);
                    ++amber;
                }
            }
        QVERIFY(amber > 500);
        QCOMPARE(BrevadoLogo(10, BrevadoMark::full).accessibleName(), BrevadoLogo::companyName);
    }

    void ledDotGlows()
    {
        LedDot dot(argb(0xFF5BC97A), 10);
        const QImage image = render(dot);
        const QPoint centre = dot.rect().center();
        QCOMPARE(image.pixel(centre), 0xFF5BC97Au);
        // Just outside the dot: the glow, translucent, in the same colour.
        const QColor glow = image.pixelColor(centre + QPoint(7, 0));
        QVERIFY(glow.alpha() > 10 && glow.alpha() < 115);
        QVERIFY(std::abs(glow.toRgb().hue() - argb(0xFF5BC97A).hue()) <= 8);
        // Nothing at the edge of its room.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }

    void swatchShowsItsSelection()
    {
        ColorSwatchButton selected(argb(0xFF4D9DFF), true);
        ColorSwatchButton plain(argb(0xFF4D9DFF), false);
        QCOMPARE(selected.accessibleName(), QStringLiteral("Color"));
        QVERIFY(selected.isChecked());
        const QImage on = render(selected);
        const QImage off = render(plain);
        QCOMPARE(on.pixel(14, 14), 0xFF4D9DFFu);
        QCOMPARE(on.pixel(14, 0), dark().colors.onSurface);
        QCOMPARE(off.pixelColor(14, 0).alpha(), 0);
        // A click reports the tap; the selection stays the owner's.
        QSignalSpy clicks(&plain, &QAbstractButton::clicked);
        QTest::mouseClick(&plain, Qt::LeftButton);
        QCOMPARE(clicks.size(), 1);
        QVERIFY(!plain.isChecked());
    }

    void fitSizes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<double>("share");
        QTest::addColumn<double>("minSize");
        QTest::newRow("fits") << QStringLiteral("Overdrive") << 1 << 2.0 << 9.0;
        QTest::newRow("proportional") << QStringLiteral("Overdrive") << 1 << 0.7 << 9.0;
        QTest::newRow("never below the minimum") << QStringLiteral("Overdrive") << 1 << 0.1 << 9.0;
        QTest::newRow("words decide on two lines") << QStringLiteral("Overdrive Classic") << 2 << 0.7 << 9.0;
    }

    void fitSizes()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLines);
        QFETCH(double, share);
        QFETCH(double, minSize);
        const TextStyle style{14, 400, 0};
        const double word = QFontMetricsF(fontFor(style)).horizontalAdvance(QStringLiteral("Overdrive"));
        const FitRequest request{
            .text = text, .style = style, .maxLines = maxLines, .minSize = minSize, .width = word * share};
        const double size = fitFontSize(request);
        const double proportional = std::floor(14 * share * 2) / 2;
        if (share >= 1)
            QCOMPARE(size, 14.0);
        else if (proportional < minSize)
            QCOMPARE(size, minSize);
        else
            QVERIFY2(size <= proportional && size >= proportional - 1, qPrintable(QString::number(size)));
        QCOMPARE(std::fmod(size * 2, 1.0), 0.0);
        // Asked again: the same size.
        QCOMPARE(fitFontSize(request), size);
    }

    void oneLineMeasuresTheWholeText()
    {
        const TextStyle style{14, 400, 0};
        const double word = QFontMetricsF(fontFor(style)).horizontalAdvance(QStringLiteral("Overdrive"));
        const FitRequest oneLine{.text = QStringLiteral("Overdrive Overdrive"), .style = style, .width = word * 1.2};
        // The whole text is twice as wide as the room: half the size would be below the minimum.
        QCOMPARE(fitFontSize(oneLine), 9.0);
        FitRequest twoLines = oneLine;
        twoLines.maxLines = 2;
        QCOMPARE(fitFontSize(twoLines), 14.0);
        // Sizing texts stand in for the text: the widest of them sets the size.
        FitRequest sized = twoLines;
        sized.maxLines = 1;
        sized.text = QStringLiteral("O");
        sized.sizingTexts = {QStringLiteral("Overdrive Overdrive")};
        QCOMPARE(fitFontSize(sized), fitFontSize(oneLine));
    }

    void fitLabelCutsWithAnEllipsis()
    {
        const QFont font = fontFor(TextStyles::bodyLarge);
        const TextLines two = layOutLines(QStringLiteral("one two three four five six seven"), font, 80, 2);
        QCOMPARE(two.lines.size(), 2);
        QVERIFY(two.overflows);
        QVERIFY(two.lines.last().endsWith(QChar(0x2026)));
        const TextLines fits = layOutLines(QStringLiteral("one two"), font, 400, 2);
        QCOMPARE(fits.lines, QStringList{QStringLiteral("one two")});
        QVERIFY(!fits.overflows);
    }

    void valueSliderShowsTheClampedValueAndReportsDrags()
    {
        ValueSlider row(QStringLiteral("Gain"), 14, 0, 10, QStringLiteral("14.0"));
        QCOMPARE(row.slider()->value(), ValueSlider::steps);
        QCOMPARE(row.value(), 10.0);
        QSignalSpy changes(&row, &ValueSlider::changed);
        row.setValue(5, QStringLiteral("5.0"));
        QCOMPARE(changes.size(), 0);
        row.resize(400, 40);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QSlider *slider = row.slider();
        const QPoint handle(slider->width() / 2, slider->height() / 2);
        QTest::mousePress(slider, Qt::LeftButton, {}, handle);
        QTest::mouseMove(slider, handle + QPoint(30, 0));
        QTest::mouseMove(slider, handle + QPoint(60, 0));
        QVERIFY(changes.size() >= 2);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, handle + QPoint(60, 0));
        QVERIFY(changes.last().at(0).toDouble() > 5);
        // Assistive technology reads the value text.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(slider);
        QVERIFY(accessible && accessible->valueInterface());
        QCOMPARE(accessible->valueInterface()->currentValue().toString(), QStringLiteral("5.0"));
    }

    void panesAndTagsPaintTheirRoles()
    {
        Pane pane(new QWidget);
        const QImage image = render(pane, QSize(200, 100));
        QCOMPARE(image.pixel(100, 50), dark().colors.surfaceContainerLow);
        QCOMPARE(image.pixel(100, 0), dark().colors.outlineVariant);
        // The rounded corner leaves the very corner empty.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        Tag tag(QStringLiteral("AMP"));
        const QImage tagImage = render(tag);
        QCOMPARE(tagImage.pixel(4, tagImage.height() / 2), dark().colors.surfaceContainerHighest);
        Tag custom(QStringLiteral("AMP"), 0xFF3D2B10, 0xFFFFDEA8);
        QCOMPARE(render(custom).pixel(4, tagImage.height() / 2), 0xFF3D2B10u);
    }
};

QTEST_MAIN(TestSharedElements)
#include "tst_shared_elements.moc"
