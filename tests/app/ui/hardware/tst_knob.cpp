#include "painter_image.h"
#include "pointer_events.h"
#include "ui/hardware/knob.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QtMath>
#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(KnobStyle)

namespace {

// The pixel at `distance` from the centre of a 48-unit square in the direction `degrees`,
// clockwise from straight up.
QPoint towards(double distance, double degrees)
{
    const double angle = qDegreesToRadians(degrees);
    return {int(std::floor(24 + distance * std::sin(angle))), int(std::floor(24 - distance * std::cos(angle)))};
}

QImage knob(double percent, KnobStyle style = KnobStyle::aluminum, std::optional<QRgb> dots = std::nullopt)
{
    return paintedImage(KnobPainter(percent, 16, style, dots), QSize(48, 48));
}

int alphaAround(const QImage &image, QPoint centre)
{
    int sum = 0;
    for (int y = centre.y() - 2; y <= centre.y() + 1; ++y)
        for (int x = centre.x() - 2; x <= centre.x() + 1; ++x)
            sum += qAlpha(image.pixel(x, y));
    return sum;
}

Param level(double value, qint64 decimals = 0)
{
    Param param;
    param.name = QStringLiteral("Fuzz · Level");
    param.value = value;
    param.max = 100;
    param.decimals = decimals;
    param.unit = QStringLiteral("%");
    return param;
}

// A pedal knob whose owner writes every value back.
class KnobOwner
{
public:
    explicit KnobOwner(Param param)
        : m_param(std::move(param)),
          knob(
              m_param, 16, 78, [this](double value) { take(value); }, KnobStyle::aluminum, 0xFF4A4A47, 0xFF2F2F2D)
    { }

    QWidget *face() const { return knob.findChild<QWidget *>(QStringLiteral("knob-face")); }

    QList<double> handed;

private:
    void take(double value)
    {
        handed.append(value);
        m_param.value = value;
        knob.setParam(m_param);
    }

    Param m_param;

public:
    Knob knob;
};

} // namespace

class TestKnob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pointerTurnsOver270Degrees_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<double>("angle");
        QTest::addColumn<KnobStyle>("style");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("0 lower left") << 0.0 << -135.0 << KnobStyle::aluminum << QRgb(0xFFFF9900);
        QTest::newRow("50 up") << 50.0 << 0.0 << KnobStyle::aluminum << QRgb(0xFFFF9900);
        QTest::newRow("100 lower right") << 100.0 << 135.0 << KnobStyle::aluminum << QRgb(0xFFFF9900);
        QTest::newRow("gold cream") << 50.0 << 0.0 << KnobStyle::gold << QRgb(0xFFFBFAF6);
    }

    void pointerTurnsOver270Degrees()
    {
        QFETCH(double, percent);
        QFETCH(double, angle);
        QFETCH(KnobStyle, style);
        QFETCH(QRgb, colour);
        const QImage image = knob(percent, style);
        QCOMPARE(image.pixel(towards(9, angle)), colour);
        QVERIFY(image.pixel(towards(9, angle + 90)) != colour);
    }

    void skirtAndKnurlingByStyle()
    {
        // Between the knurling's outer end (15.6) and the skirt's edge (16) lies the plain skirt;
        // the knurling itself runs from 13.2 to 15.6.
        const QImage gold = knob(0, KnobStyle::gold);
        const QImage aluminum = knob(0, KnobStyle::aluminum);
        QVERIFY(qRed(gold.pixel(towards(14.5, 90))) < 0x50);
        QVERIFY(qRed(aluminum.pixel(towards(14.5, 90))) > 0x60);
        // The gold cap is warm, the aluminium one neutral.
        const QRgb goldCap = gold.pixel(towards(6, 90));
        const QRgb aluminumCap = aluminum.pixel(towards(6, 90));
        QVERIFY(qRed(goldCap) > qBlue(goldCap) + 0x30);
        QVERIFY(std::abs(qRed(aluminumCap) - qBlue(aluminumCap)) < 0x10);
    }

    void scaleDotsOnlyWithAColour()
    {
        // The dot straight up sits at 22 from the centre.
        const QPoint dot(24, 2);
        QVERIFY(alphaAround(knob(30, KnobStyle::aluminum, 0xFF4A4A47), dot) > 200);
        QVERIFY(alphaAround(knob(30), dot) < 10);
    }

    void repaints()
    {
        const KnobPainter painter(40, 16, KnobStyle::aluminum, 0xFF4A4A47);
        QVERIFY(!KnobPainter(40, 16, KnobStyle::aluminum, 0xFF4A4A47).shouldRepaint(painter));
        QVERIFY(KnobPainter(41, 16, KnobStyle::aluminum, 0xFF4A4A47).shouldRepaint(painter));
        QVERIFY(KnobPainter(40, 13, KnobStyle::aluminum, 0xFF4A4A47).shouldRepaint(painter));
        QVERIFY(KnobPainter(40, 16, KnobStyle::gold, 0xFF4A4A47).shouldRepaint(painter));
        QVERIFY(KnobPainter(40, 16, KnobStyle::aluminum, std::nullopt).shouldRepaint(painter));
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(KnobPainter(nan, 16, KnobStyle::gold, std::nullopt)
                    .shouldRepaint(KnobPainter(nan, 16, KnobStyle::gold, std::nullopt)));
    }

    void sizeInUnitsTimesScale()
    {
        KnobOwner owner(level(40));
        QCOMPARE(owner.knob.size(), QSize(78, 74));
        QCOMPARE(owner.face()->geometry(), QRect(15, 0, 48, 48));
        owner.knob.setScale(2);
        QCOMPARE(owner.knob.size(), QSize(156, 148));
        QCOMPARE(owner.face()->geometry(), QRect(30, 0, 96, 96));
    }

    void labelShowsTheValueOnlyWhileDragged()
    {
        KnobOwner owner(level(50));
        QCOMPARE(owner.knob.labelText(), QStringLiteral("Level"));
        pointer::mouse(owner.face(), QEvent::MouseButtonPress, {24, 24}, Qt::LeftButton, Qt::LeftButton);
        pointer::mouse(owner.face(), QEvent::MouseMove, {24, 21}, Qt::NoButton, Qt::LeftButton);
        QVERIFY(owner.knob.isDragging());
        QCOMPARE(owner.knob.labelText(), QStringLiteral("51 %"));
        pointer::mouse(owner.face(), QEvent::MouseButtonRelease, {24, 21}, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(owner.knob.labelText(), QStringLiteral("Level"));
        pointer::wheel(owner.face(), {0, 120});
        QCOMPARE(owner.knob.labelText(), QStringLiteral("Level"));
        QCOMPARE(owner.handed, (QList<double>{51, 52}));
    }

    void dragAndWheel()
    {
        KnobOwner owner(level(50));
        pointer::dragVertically(owner.face(), {24, 24}, {-150}, Qt::ShiftModifier);
        pointer::dragVertically(owner.face(), {24, 24}, {-150, -10});
        pointer::wheel(owner.face(), {120, 0});
        QCOMPARE(owner.handed, (QList<double>{55, 100, 100, 99}));
    }

    void tooltipOverTheLabel()
    {
        KnobOwner owner(level(50));
        owner.knob.show();
        QHelpEvent overLabel(QEvent::ToolTip, {39, 60}, owner.knob.mapToGlobal(QPoint(39, 60)));
        QApplication::sendEvent(&owner.knob, &overLabel);
        QCOMPARE(QToolTip::text(), QStringLiteral("Fuzz · Level · 50 %"));
    }

    void accessibleSlider()
    {
        KnobOwner owner(level(4.95, 1));
        owner.knob.show();
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&owner.knob);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Slider);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Fuzz · Level"));
        QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("5.0 %"));
        accessible->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
        QVERIFY(qFuzzyCompare(owner.handed.value(0), 5.05));
    }
};

QTEST_MAIN(TestKnob)
#include "tst_knob.moc"
