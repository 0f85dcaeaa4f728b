#include "painter_image.h"
#include "pointer_events.h"
#include "ui/widgets/arc_knob.h"
#include "ui/widgets/fit_label.h"

#include <QAccessible>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QtMath>
#include <cmath>
#include <limits>

using detail::ArcKnobPainter;

namespace {

constexpr QRgb track = 0xFF3A3B3F;
constexpr int width = 72;

// The pixel at `radius` from the centre of a 72-wide knob in the direction `degrees`, clockwise
// from 3 o'clock.
QPoint at(double radius, double degrees)
{
    const double angle = qDegreesToRadians(degrees);
    return {int(std::floor(36 + radius * std::cos(angle))), int(std::floor(36 + radius * std::sin(angle)))};
}

QImage knob(double value, bool bipolar = false, bool highlight = false)
{
    return paintedImage(ArcKnobPainter(value, bipolar, highlight, track), QSize(width, width));
}

// On the track circle (radius 33) in the direction `degrees`.
QRgb trackPixel(const QImage &image, double degrees)
{
    return image.pixel(at(33, degrees));
}

// Equal but for the rounding of partly covered pixels.
bool near(QRgb actual, QRgb expected)
{
    const auto close = [](int a, int b) { return std::abs(a - b) <= 2; };
    return close(qRed(actual), qRed(expected)) && close(qGreen(actual), qGreen(expected))
           && close(qBlue(actual), qBlue(expected)) && close(qAlpha(actual), qAlpha(expected));
}

bool isAmber(QRgb pixel)
{
    return qRed(pixel) > 0xA0 && qGreen(pixel) > 0x50 && qBlue(pixel) < 0x90 && qRed(pixel) > qBlue(pixel) + 0x60;
}

Param gain(double value, qint64 decimals = 0, double min = 0, double max = 100)
{
    Param param;
    param.name = QStringLiteral("Delay · Mix");
    param.value = value;
    param.min = min;
    param.max = max;
    param.decimals = decimals;
    param.defaultValue = 50;
    return param;
}

// A knob whose owner writes every handed value back, as the editor does; beside it a text field
// to move the focus to.
class KnobOwner
{
public:
    explicit KnobOwner(Param param)
        : m_param(std::move(param)),
          knob(new ArcKnob(
              m_param, [this](double value) { take(value); }, 56, &window)),
          elsewhere(new QLineEdit(&window))
    {
        auto *column = new QVBoxLayout(&window);
        column->addWidget(knob);
        column->addWidget(elsewhere);
    }

    QWidget *face() const { return knob->findChild<QWidget *>(QStringLiteral("arc-knob-face")); }
    QWidget *readout() const { return knob->findChild<QWidget *>(QStringLiteral("arc-knob-readout")); }
    QLineEdit *field() const { return knob->findChild<QLineEdit *>(QStringLiteral("arc-knob-field")); }

    bool showActive()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    // Clicks the readout and types `text` into the field that opens.
    bool type(const QString &text)
    {
        pointer::mouse(readout(), QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
        if (!QTest::qWaitFor([this] { return field()->hasFocus(); }))
            return false;
        field()->clear();
        QTest::keyClicks(field(), text);
        return true;
    }

    QWidget window;
    QList<double> handed;

private:
    void take(double value)
    {
        handed.append(value);
        m_param.value = value;
        knob->setParam(m_param);
    }

    Param m_param;

public:
    ArcKnob *knob;
    QLineEdit *elsewhere;
};

} // namespace

class TestArcKnob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valueArcAlongTheTrack_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("bipolar");
        QTest::addColumn<double>("litAngle");
        QTest::addColumn<double>("unlitAngle");
        QTest::newRow("unipolar from the lower left") << 0.25 << false << 160.0 << 300.0;
        QTest::newRow("unipolar full") << 1.0 << false << 40.0 << 90.0;
        QTest::newRow("bipolar up from the top") << 1.0 << true << 20.0 << 200.0;
        QTest::newRow("bipolar anticlockwise from the top") << 0.0 << true << 200.0 << 330.0;
        QTest::newRow("bipolar a little below the middle") << 0.4 << true << 255.0 << 280.0;
    }

    void valueArcAlongTheTrack()
    {
        QFETCH(double, value);
        QFETCH(bool, bipolar);
        QFETCH(double, litAngle);
        QFETCH(double, unlitAngle);
        const QImage image = knob(value, bipolar);
        QVERIFY2(isAmber(trackPixel(image, litAngle)), qPrintable(QString::number(trackPixel(image, litAngle), 16)));
        QVERIFY(!isAmber(trackPixel(image, unlitAngle)));
    }

    void noValueArc_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("bipolar");
        QTest::newRow("unipolar at the start") << 0.0 << false;
        QTest::newRow("bipolar in the middle") << 0.5 << true;
        QTest::newRow("sweep below a thousandth of a radian") << 0.000212 << false;
    }

    void noValueArc()
    {
        QFETCH(double, value);
        QFETCH(bool, bipolar);
        const QImage image = knob(value, bipolar);
        for (double angle = 140; angle <= 400; angle += 13)
            QVERIFY(near(trackPixel(image, angle), track));
    }

    void gradientBrightensTowardsTheEnd()
    {
        const QImage image = knob(1.0);
        const QRgb start = trackPixel(image, 140);
        const QRgb end = trackPixel(image, 40);
        QVERIFY2(qGreen(end) > qGreen(start) + 0x30,
                 qPrintable(QStringLiteral("%1 %2").arg(start, 0, 16).arg(end, 0, 16)));
        QVERIFY(qRed(start) < 0xD0);
    }

    void valuesOutsideAreClamped()
    {
        QCOMPARE(knob(1.7), knob(1.0));
        QCOMPARE(knob(-0.2), knob(0.0));
        QCOMPARE(knob(std::numeric_limits<double>::quiet_NaN()), knob(0.0));
    }

    void pointerDirection_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("bipolar");
        QTest::addColumn<double>("angle");
        QTest::newRow("unipolar start") << 0.0 << false << 135.0;
        QTest::newRow("unipolar end") << 1.0 << false << 45.0;
        QTest::newRow("bipolar middle points up") << 0.5 << true << 270.0;
        QTest::newRow("bipolar start") << 0.0 << true << 135.0;
    }

    void pointerDirection()
    {
        QFETCH(double, value);
        QFETCH(bool, bipolar);
        QFETCH(double, angle);
        // Knob radius 24 and cap radius 17.76: the pointer runs from 4.44 to 22.
        const QImage image = knob(value, bipolar);
        QCOMPARE(image.pixel(at(15, angle)), 0xFFE6E6E6u);
        QVERIFY(image.pixel(at(15, angle + 90)) != 0xFFE6E6E6u);
    }

    void sizesFollowTheWidth()
    {
        const QImage image = knob(0.0);
        // Track radius 33 (stroke 4), knob radius 24, ticks from 36.5 to 39 (beyond the box).
        QVERIFY(near(trackPixel(image, 270), track));
        QVERIFY(qAlpha(image.pixel(36, 36 - 29)) < 0x20);
        QVERIFY(qAlpha(image.pixel(36, 36 - 23)) == 255);
        const QImage tickBox = paintedImage(ArcKnobPainter(0, false, false, track), QSize(80, 80), QSizeF(72, 72));
        QVERIFY(qAlpha(tickBox.pixel(int(36 + 37.5 * std::cos(M_PI / 4)), int(36 + 37.5 * std::sin(M_PI / 4)))) > 0);
    }

    void highlightChangesGlowAndPointer()
    {
        const QImage quiet = knob(0.5);
        const QImage lit = knob(0.5, false, true);
        QCOMPARE(lit.pixel(at(15, 270)), 0xFFFFFFFFu);
        // The glow reaches past the arc's outer edge.
        const QPoint beyond = at(36.5, 200);
        QVERIFY(qAlpha(lit.pixel(beyond)) > qAlpha(quiet.pixel(beyond)));
        // Nothing away from arc and pointer changes.
        QCOMPARE(lit.pixel(at(20, 45)), quiet.pixel(at(20, 45)));
    }

    void repaintsOnAnyChange()
    {
        const ArcKnobPainter painter(0.3, false, false, track);
        QVERIFY(!ArcKnobPainter(0.3, false, false, track).shouldRepaint(painter));
        QVERIFY(ArcKnobPainter(0.31, false, false, track).shouldRepaint(painter));
        QVERIFY(ArcKnobPainter(0.3, true, false, track).shouldRepaint(painter));
        QVERIFY(ArcKnobPainter(0.3, false, true, track).shouldRepaint(painter));
        QVERIFY(ArcKnobPainter(0.3, false, false, 0xFF3A3B40).shouldRepaint(painter));
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(ArcKnobPainter(nan, false, false, track).shouldRepaint(ArcKnobPainter(nan, false, false, track)));
    }

    void layoutAroundTheKnob()
    {
        KnobOwner owner(gain(30));
        QCOMPARE(owner.knob->size(), QSize(80, 28 + 6 + 56 + 6 + 28));
        QCOMPARE(owner.face()->geometry(), QRect(12, 34, 56, 56));
        auto *name = owner.knob->findChild<FitLabel *>(QStringLiteral("arc-knob-name"));
        QCOMPARE(name->text(), QStringLiteral("MIX"));
        QVERIFY(owner.readout()->toolTip().contains(QStringLiteral("0 to 100")));
    }

    void dragHandsOverEveryMovement()
    {
        KnobOwner owner(gain(50));
        pointer::dragVertically(owner.face(), {28, 28}, {-30, 0, -150});
        QCOMPARE(owner.handed, (QList<double>{60, 60, 100}));
        QVERIFY(!owner.knob->isActive());
    }

    void shiftMakesTheDragFine()
    {
        KnobOwner owner(gain(50));
        pointer::dragVertically(owner.face(), {28, 28}, {-150}, Qt::ShiftModifier);
        QCOMPARE(owner.handed, QList<double>{55});
    }

    void wheelSteps()
    {
        KnobOwner owner(gain(100));
        pointer::wheel(owner.face(), {0, 120});
        pointer::wheel(owner.face(), {120, 0});
        pointer::wheel(owner.face(), {0, 0});
        // At the maximum a step up hands over the maximum again; sideways steps down.
        QCOMPARE(owner.handed, (QList<double>{100, 99}));
    }

    void doubleClickGivesTheDefault()
    {
        KnobOwner owner(gain(50));
        pointer::mouse(owner.face(), QEvent::MouseButtonDblClick, {28, 28}, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(owner.handed, QList<double>{50});
    }

    void hoverMakesItActive()
    {
        KnobOwner owner(gain(50));
        QEnterEvent enter({28, 28}, {28, 28}, owner.face()->mapToGlobal(QPointF(28, 28)));
        QApplication::sendEvent(owner.face(), &enter);
        QVERIFY(owner.knob->isActive());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(owner.face(), &leave);
        QVERIFY(!owner.knob->isActive());
    }

    void editingOffersTheNumberWithoutItsUnit()
    {
        Param param = gain(3.5, 1, -12, 12);
        param.unit = QStringLiteral("dB");
        KnobOwner owner(param);
        QVERIFY(owner.showActive());
        pointer::mouse(owner.readout(), QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
        QVERIFY(owner.knob->isEditing());
        QCOMPARE(owner.field()->text(), QStringLiteral("3.5"));
        QVERIFY(owner.field()->hasSelectedText());
        QTRY_VERIFY(owner.field()->hasFocus());
        QVERIFY(owner.knob->isActive());
    }

    void typedValues_data()
    {
        QTest::addColumn<qint64>("decimals");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<double>>("handed");
        QTest::newRow("one decimal more than shown") << qint64(0) << "5.5" << QList<double>{5.5};
        QTest::newRow("comma as decimal mark") << qint64(1) << "3,25" << QList<double>{3.25};
        QTest::newRow("rounded to two decimals") << qint64(1) << "3.256" << QList<double>{3.26};
        QTest::newRow("signed") << qint64(0) << "+7" << QList<double>{7};
    }

    void typedValues()
    {
        QFETCH(qint64, decimals);
        QFETCH(QString, typed);
        QFETCH(QList<double>, handed);
        KnobOwner owner(gain(1, decimals, 0, 10));
        QVERIFY(owner.showActive());
        QVERIFY(owner.type(typed));
        QTest::keyClick(owner.field(), Qt::Key_Return);
        QCOMPARE(owner.handed, handed);
        QVERIFY(!owner.knob->isEditing());
    }

    void refusedTextKeepsEditing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("just outside the range") << "10.5";
        QTest::newRow("no number") << "-";
        QTest::newRow("letters are not taken") << "abc";
    }

    void refusedTextKeepsEditing()
    {
        QFETCH(QString, typed);
        KnobOwner owner(gain(1, 1, 0, 10));
        QVERIFY(owner.showActive());
        QVERIFY(owner.type(typed));
        QTest::keyClick(owner.field(), Qt::Key_Return);
        QVERIFY(owner.handed.isEmpty());
        QVERIFY(owner.knob->isEditing());
        QVERIFY(owner.knob->isInvalid());
        QVERIFY(owner.field()->toolTip().contains(QStringLiteral("0.0 to 10.0")));
        // Any change of the text clears the mark.
        QTest::keyClick(owner.field(), Qt::Key_1);
        QVERIFY(!owner.knob->isInvalid());
    }

    void escapeCancels()
    {
        KnobOwner owner(gain(1, 0, 0, 10));
        QVERIFY(owner.showActive());
        QVERIFY(owner.type(QStringLiteral("7")));
        QTest::keyClick(owner.field(), Qt::Key_Escape);
        QVERIFY(!owner.knob->isEditing());
        QVERIFY(owner.handed.isEmpty());
    }

    void leavingTheFieldAppliesOnlyValidText()
    {
        KnobOwner owner(gain(1, 0, 0, 10));
        QVERIFY(owner.showActive());
        QVERIFY(owner.type(QStringLiteral("12")));
        QTest::keyClick(owner.field(), Qt::Key_Return);
        owner.elsewhere->setFocus();
        QTRY_VERIFY(!owner.knob->isEditing());
        QVERIFY(owner.handed.isEmpty());

        QVERIFY(owner.type(QStringLiteral("8")));
        owner.elsewhere->setFocus();
        QTRY_VERIFY(!owner.knob->isEditing());
        QCOMPARE(owner.handed, QList<double>{8});
    }

    void accessibleSlider()
    {
        KnobOwner owner(gain(99));
        owner.window.show();
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(owner.knob);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Slider);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Delay · Mix"));
        QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("99"));
        QAccessibleActionInterface *actions = accessible->actionInterface();
        QVERIFY(actions);
        actions->doAction(QAccessibleActionInterface::increaseAction());
        actions->doAction(QAccessibleActionInterface::increaseAction());
        actions->doAction(QAccessibleActionInterface::decreaseAction());
        QCOMPARE(owner.handed, (QList<double>{100, 100, 99}));
    }
};

QTEST_MAIN(TestArcKnob)
#include "tst_arc_knob.moc"
