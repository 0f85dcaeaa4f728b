#include "ui/widgets/flow_layout.h"

#include <QTest>
#include <QWidget>

namespace {

QWidget *block(QWidget *parent, QSize size)
{
    auto *widget = new QWidget(parent);
    widget->setFixedSize(size);
    return widget;
}

} // namespace

class TestFlowLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A flow of two 100-px items (a button pair) inside a flow, followed by a 50-px item.
    void anItemWiderThanTheRowIsNarrowedToIt_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QRect>("nested");
        QTest::addColumn<QRect>("after");
        QTest::newRow("all on one row") << 300 << QRect(0, 0, 208, 30) << QRect(216, 0, 50, 30);
        QTest::newRow("the pair on its own row") << 240 << QRect(0, 0, 208, 30) << QRect(0, 38, 50, 30);
        QTest::newRow("the pair wrapped within the row") << 150 << QRect(0, 0, 150, 68) << QRect(0, 76, 50, 30);
    }
    void anItemWiderThanTheRowIsNarrowedToIt()
    {
        QFETCH(int, width);
        QFETCH(QRect, nested);
        QFETCH(QRect, after);
        QWidget outer;
        auto *flow = new FlowLayout(&outer, 8);
        auto *pair = new QWidget(&outer);
        auto *inner = new FlowLayout(pair, 8);
        inner->addWidget(block(pair, {100, 30}));
        inner->addWidget(block(pair, {100, 30}));
        flow->addWidget(pair);
        QWidget *last = block(&outer, {50, 30});
        flow->addWidget(last);
        flow->setGeometry(QRect(0, 0, width, 400));
        QCOMPARE(pair->geometry(), nested);
        QCOMPARE(last->geometry(), after);
        QCOMPARE(flow->heightForWidth(width), after.bottom() + 1);
    }
};

QTEST_MAIN(TestFlowLayout)
#include "tst_flow_layout.moc"
