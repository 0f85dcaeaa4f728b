#include "ui/play/editor_split_view.h"

#include <QLabel>
#include <QTest>

namespace {

// A split view `width` wide over a width value stored as `stored`.
struct Split
{
    Split(double stored, int width) : value(stored), view(value, new QLabel, new QLabel)
    {
        view.resize(width, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }

    QWidget *handle() const { return view.findChild<QWidget *>(QStringLiteral("editor-resize-handle")); }
    int left() const { return view.findChild<QWidget *>(QStringLiteral("editor-preview"))->width(); }

    Observable<double> value;
    EditorSplitView view;
};

} // namespace

class TestEditorSplitView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bounds_data()
    {
        QTest::addColumn<double>("available");
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("shown");
        QTest::newRow("700: a stored 400 shows the maximum") << 700.0 << 400.0 << 316.0 << 316.0;
        QTest::newRow("wide: at most 320") << 1200.0 << 400.0 << 320.0 << 320.0;
        QTest::newRow("504: never above 120") << 504.0 << 180.0 << 120.0 << 120.0;
        QTest::newRow("narrower still") << 300.0 << 180.0 << 120.0 << 120.0;
        QTest::newRow("below the minimum") << 900.0 << 40.0 << 320.0 << 120.0;
    }

    void bounds()
    {
        QFETCH(double, available);
        QFETCH(double, stored);
        QFETCH(double, maximum);
        QFETCH(double, shown);
        QCOMPARE(EditorSplitView::maximumFor(available), maximum);
        QCOMPARE(EditorSplitView::shownFor(stored, available), shown);
    }

    void theLayoutFollowsTheValue()
    {
        Split split(400, 700);
        QCOMPARE(split.left(), 316);
        QCOMPARE(split.handle()->x(), 316);
        QCOMPARE(split.handle()->width(), 24);
        QCOMPARE(split.view.findChild<QWidget *>(QStringLiteral("editor-controls"))->width(), 700 - 316 - 24);
        // The stored value waits for a wider window.
        QCOMPARE(split.value.value(), 400.0);
        split.value.set(200);
        QCOMPARE(split.left(), 200);
    }

    void keysWhileFocused()
    {
        Split split(400, 700);
        QWidget *handle = split.handle();
        // Home does nothing while the handle has no focus.
        handle->clearFocus();
        QTest::keyClick(handle, Qt::Key_Home);
        QCOMPARE(split.value.value(), 400.0);
        QTest::mouseClick(handle, Qt::LeftButton);
        QVERIFY(handle->hasFocus());
        QTest::keyClick(handle, Qt::Key_Right);
        QCOMPARE(split.value.value(), 316.0);
        for (int i = 0; i < 20; ++i)
            QTest::keyPress(handle, Qt::Key_Left, Qt::NoModifier);
        QCOMPARE(split.value.value(), 120.0);
        QTest::keyClick(handle, Qt::Key_Home);
        QCOMPARE(split.value.value(), 180.0);
    }

    void doubleClickResetsUnclamped()
    {
        Split split(130, 450);
        QTest::mouseDClick(split.handle(), Qt::LeftButton);
        QCOMPARE(split.value.value(), 180.0);
        QCOMPARE(split.left(), 120);
    }

    void dragMovesFromTheShownWidth()
    {
        Split split(400, 700);
        QWidget *handle = split.handle();
        QTest::mousePress(handle, Qt::LeftButton, {}, {12, 100});
        QTest::mouseMove(handle, {-88, 100});
        QCOMPARE(split.value.value(), 216.0);
        QTest::mouseMove(handle, {-500, 100});
        QCOMPARE(split.value.value(), 120.0);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, {-500, 100});
    }
};

QTEST_MAIN(TestEditorSplitView)
#include "tst_editor_split_view.moc"
