#include "pointer_events.h"
#include "themed_frame.h"
#include "ui/wheel_guard.h"

#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

// While the wheel scrolls a page, the drop-downs, sliders and spin boxes that pass under the
// pointer keep their values unless they hold the focus or keep the wheel by design.
class TestWheelGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void controlsTakeTheWheelOnlyWithFocus_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("keepsWheel");
        QTest::addColumn<bool>("changes");
        for (const QString &kind :
             {QStringLiteral("drop-down"), QStringLiteral("slider"), QStringLiteral("spin box")}) {
            QTest::addRow("%s", qPrintable(kind)) << kind << false << false << false;
            QTest::addRow("%s with focus", qPrintable(kind)) << kind << true << false << true;
            QTest::addRow("%s keeping the wheel", qPrintable(kind)) << kind << false << true << true;
        }
    }

    void controlsTakeTheWheelOnlyWithFocus()
    {
        QFETCH(QString, kind);
        QFETCH(bool, focused);
        QFETCH(bool, keepsWheel);
        QFETCH(bool, changes);
        std::unique_ptr<AppFrame> frame = shownFrame({400, 300});
        auto *scroll = new QScrollArea;
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->addSpacing(400);
        QWidget *control = nullptr;
        std::function<int()> value;
        if (kind == QLatin1String("drop-down")) {
            auto *choice = new QComboBox;
            choice->addItems({QStringLiteral("Dark"), QStringLiteral("Light"), QStringLiteral("System")});
            choice->setCurrentIndex(1);
            value = [choice] { return choice->currentIndex(); };
            control = choice;
        } else if (kind == QLatin1String("slider")) {
            auto *slider = new QSlider(Qt::Horizontal);
            slider->setRange(0, 100);
            slider->setValue(50);
            value = [slider] { return slider->value(); };
            control = slider;
        } else {
            auto *spin = new QSpinBox;
            spin->setRange(0, 100);
            spin->setValue(50);
            value = [spin] { return spin->value(); };
            control = spin;
        }
        column->addWidget(control);
        column->addSpacing(400);
        scroll->setWidget(page);
        scroll->setWidgetResizable(true);
        frame->layout()->addWidget(scroll);
        if (keepsWheel)
            wheel_guard::keepWheel(control);
        QTest::qWait(1);
        scroll->ensureWidgetVisible(control, 0, 100);
        QTest::qWait(1);
        if (focused)
            control->setFocus();
        const int before = value();
        const int scrolled = scroll->verticalScrollBar()->value();
        pointer::wheelAt(frame.get(), control->mapTo(frame.get(), control->rect().center()), {0, -120});
        QCOMPARE(value() != before, changes);
        // What the control did not take scrolled the page; a turn of the wheel gave it no focus.
        QCOMPARE(scroll->verticalScrollBar()->value() > scrolled, !changes);
        QCOMPARE(control->hasFocus(), focused);
    }
};

QTEST_MAIN(TestWheelGuard)
#include "tst_wheel_guard.moc"
