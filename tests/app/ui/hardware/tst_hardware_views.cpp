#include "painter_image.h"
#include "recording_paint_device.h"
#include "ui/hardware/hardware_views.h"

#include <QTest>

using namespace detail;

namespace {

Block pedal(qsizetype parameters, const QString &path = {}, const QString &name = QStringLiteral("Chorus"))
{
    Block block;
    block.kind = BlockKind::pedal;
    block.nodePath = path;
    block.name = name;
    block.face = 0xFF2E6FB2;
    block.params.resize(parameters);
    block.on = true;
    return block;
}

template<typename Painter>
QList<PaintCall> recorded(const Painter &painter, QSizeF size)
{
    RecordingPaintDevice device;
    QPainter canvas(&device);
    painter.paint(canvas, size);
    canvas.end();
    return device.calls();
}

// Centres of the discs of the given radius.
QList<QPointF> discs(const QList<PaintCall> &calls, double radius)
{
    QList<QPointF> centres;
    for (const PaintCall &call : calls)
        if (call.kind == PaintCall::Kind::ellipse && qFuzzyCompare(call.rect.width(), 2 * radius))
            centres.append(call.rect.center());
    return centres;
}

int difference(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

} // namespace

class TestHardwareViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void driveTest_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("drive");
        QTest::newRow("path ends in drive") << "root\\app\\drive"
                                            << "Fuzz" << true;
        QTest::newRow("path drive2, name Drive 2") << "root\\app\\drive2"
                                                   << "Drive 2" << false;
        QTest::newRow("name in capitals") << "root\\app\\fx1"
                                          << "DRIVE" << true;
        QTest::newRow("overdrive") << ""
                                   << "Overdrive" << false;
        QTest::newRow("path compared by case") << "root\\app\\Drive"
                                               << "Fuzz" << false;
    }

    void driveTest()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(bool, drive);
        QCOMPARE(isDrive(pedal(1, path, name)), drive);
    }

    void driveGetsTheCopperPanel()
    {
        // Inside the panel, away from screws and brushing's darkest lines: copper is warm,
        // aluminium grey.
        const QImage copper = paintedImage(PedalPainter(pedal(2, "root\\app\\drive"), true, 0), QSize(200, 322));
        const QImage aluminium = paintedImage(PedalPainter(pedal(2), true, 0), QSize(200, 322));
        const QRgb warm = copper.pixel(100, 60);
        const QRgb grey = aluminium.pixel(100, 60);
        QVERIFY(qRed(warm) > qBlue(warm) + 0x30);
        QVERIFY(std::abs(qRed(grey) - qBlue(grey)) < 0x10);
    }

    void panelHeightFollowsTheParameterCount_data()
    {
        QTest::addColumn<int>("parameters");
        QTest::addColumn<double>("lowerScrews");
        QTest::newRow("none") << 0 << 116.0;
        QTest::newRow("two") << 2 << 116.0;
        QTest::newRow("three") << 3 << 172.0;
        QTest::newRow("seven") << 7 << 172.0;
    }

    void panelHeightFollowsTheParameterCount()
    {
        QFETCH(int, parameters);
        QFETCH(double, lowerScrews);
        const QList<QPointF> screws = discs(recorded(PedalPainter(pedal(parameters), true, 0), {200, 322}), 2.6);
        QCOMPARE(screws, (QList<QPointF>{{20, 28}, {180, 28}, {20, lowerScrews}, {180, lowerScrews}}));
        // The panel's bottom edge lies 7 below the lower screws.
        const QImage image = paintedImage(PedalPainter(pedal(parameters), true, 0), QSize(200, 322));
        QVERIFY(difference(image.pixel(100, int(lowerScrews) + 5), image.pixel(100, int(lowerScrews) + 12)) > 60);
    }

    void pedalRepaints()
    {
        const Block block = pedal(2);
        const PedalPainter painter(block, true, 0);
        QVERIFY(!PedalPainter(block, true, 0).shouldRepaint(painter));
        QVERIFY(PedalPainter(block, false, 0).shouldRepaint(painter));
        QVERIFY(PedalPainter(block, true, 1).shouldRepaint(painter));
        QVERIFY(PedalPainter(pedal(3), true, 0).shouldRepaint(painter));
    }

    void pedalLedLitWhenOn()
    {
        const QImage on = paintedImage(PedalPainter(pedal(1), true, 0), QSize(200, 322));
        const QImage off = paintedImage(PedalPainter(pedal(1), false, 0), QSize(200, 322));
        QVERIFY(qRed(on.pixel(99, 235)) > 0xF0);
        QVERIFY(qRed(off.pixel(99, 235)) < 0x90);
        // The footswitch is the same.
        QCOMPARE(on.pixel(100, 267), off.pixel(100, 267));
    }

    void ampPowerToggle_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QPointF>("tip");
        QTest::newRow("on points up") << true << QPointF(40, 53);
        QTest::newRow("off points down") << false << QPointF(40, 77);
    }

    void ampPowerToggle()
    {
        QFETCH(bool, on);
        QFETCH(QPointF, tip);
        const QList<PaintCall> calls = recorded(AmpPainter(on), {320, 224});
        QList<QLineF> levers;
        for (const PaintCall &call : calls)
            if (call.kind == PaintCall::Kind::lines && call.pen.widthF() == 4)
                levers += call.lines;
        QCOMPARE(levers, QList<QLineF>{QLineF(QPointF(40, 65), tip)});
        QVERIFY(discs(calls, 3.5).contains(tip));
    }

    void ampOffChangesOnlyLeverAndLamp()
    {
        const QImage on = paintedImage(AmpPainter(true), QSize(320, 224));
        const QImage off = paintedImage(AmpPainter(false), QSize(320, 224));
        QVERIFY(qRed(on.pixel(277, 64)) > 0xF0);
        QVERIFY(qRed(off.pixel(277, 64)) < 0x90);
        for (QPoint unchanged : {QPoint(160, 160), QPoint(160, 60), QPoint(5, 20), QPoint(160, 102)})
            QCOMPARE(on.pixel(unchanged), off.pixel(unchanged));
        QVERIFY(AmpPainter(false).shouldRepaint(AmpPainter(true)));
        QVERIFY(!AmpPainter(true).shouldRepaint(AmpPainter(true)));
    }

    void cabinetOffDimsTheBaffle()
    {
        const QImage on = paintedImage(CabPainter(true), QSize(250, 250));
        const QImage off = paintedImage(CabPainter(false), QSize(250, 250));
        const QRgb speakerOn = on.pixel(72, 100);
        const QRgb speakerOff = off.pixel(72, 100);
        QVERIFY(qGreen(speakerOff) < qGreen(speakerOn));
        // The logo plate, the tolex and the chrome corners stay.
        for (QPoint unchanged : {QPoint(125, 205), QPoint(8, 120), QPoint(5, 5)})
            QCOMPARE(on.pixel(unchanged), off.pixel(unchanged));
        QVERIFY(CabPainter(false).shouldRepaint(CabPainter(true)));
    }

    void picturesKeepTheirUnits()
    {
        const QImage fitted = paintedImage(AmpPainter(true), QSize(320, 224));
        const QImage larger = paintedImage(AmpPainter(true), QSize(500, 400));
        QCOMPARE(larger.copy(0, 0, 320, 224), fitted);
        QCOMPARE(qAlpha(larger.pixel(450, 350)), 0);
    }
};

QTEST_MAIN(TestHardwareViews)
#include "tst_hardware_views.moc"
