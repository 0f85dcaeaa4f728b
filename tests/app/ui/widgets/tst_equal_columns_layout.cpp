#include "ui/widgets/equal_columns_layout.h"

#include <QTest>
#include <QWidget>

class TestEqualColumnsLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void columnsSpreadTheItemsEvenly_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        // Items at least 54 px wide, 6 px apart: 60 px a column.
        QTest::newRow("all on one row") << 8 << 600 << 8;
        QTest::newRow("exactly one row") << 8 << 474 << 8;
        QTest::newRow("five fit: two rows of four") << 8 << 300 << 4;
        QTest::newRow("three fit: three rows of three") << 8 << 200 << 3;
        QTest::newRow("seven fit: two rows of four") << 8 << 420 << 4;
        QTest::newRow("narrower than one item") << 8 << 40 << 1;
        QTest::newRow("no items") << 0 << 300 << 0;
    }

    void columnsSpreadTheItemsEvenly()
    {
        QFETCH(int, count);
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(EqualColumnsLayout::columnsFor(count, width, 54, 6), columns);
    }

    void columnsFillTheRowToItsEdge_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("rows");
        QTest::newRow("one row") << 601 << 1;
        QTest::newRow("two rows") << 301 << 2;
    }

    void columnsFillTheRowToItsEdge()
    {
        QFETCH(int, width);
        QFETCH(int, rows);
        QWidget host;
        auto *layout = new EqualColumnsLayout(&host, 6);
        QList<QWidget *> items;
        for (int i = 0; i < 8; ++i) {
            auto *item = new QWidget;
            item->setMinimumSize(54, 20);
            layout->addWidget(item);
            items << item;
        }
        layout->setGeometry(QRect(0, 0, width, layout->heightForWidth(width)));
        QCOMPARE(layout->heightForWidth(width), rows * 20 + (rows - 1) * 6);
        QCOMPARE(items.first()->x(), 0);
        QCOMPARE(items.at(8 / rows - 1)->geometry().right(), width - 1);
        QCOMPARE(items.last()->geometry().right(), width - 1);
        for (const QWidget *item : items)
            QVERIFY(qAbs(item->width() - items.first()->width()) <= 1);
    }
};

QTEST_MAIN(TestEqualColumnsLayout)
#include "tst_equal_columns_layout.moc"
