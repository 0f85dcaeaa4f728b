/*
 * Sends key events to widgets in and around a frame and checks which bound shortcuts fired. init()
 * builds a window with a frame, holding a text field and a scroll area, and a button beside the
 * frame, then binds five shortcuts whose callbacks append a name to m_fired. Each test chooses the
 * widget that gets the focus and the keys, and compares the whole list, so a missing, wrong or
 * doubled firing fails alike.
 */
#include "ui/frame_shortcuts.h"
#include "ui/widgets/modal_host.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

// Shortcuts bound on a frame: exact modifiers, keypad digits, key repeat, where the focus may be,
// keys that a focused widget keeps, and modal layers.
class TestFrameShortcuts : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // These four are owned by m_window through its layouts. init() sets them anew, and they must
    // not be used after cleanup().
    QWidget *m_frame = nullptr;
    QLineEdit *m_field = nullptr;
    QScrollArea *m_scroll = nullptr;
    QPushButton *m_outside = nullptr;
    // Names of the fired bindings in order; a repeated name means that the binding fired again.
    QStringList m_fired;

private Q_SLOTS:
    void init()
    {
        m_fired.clear();
        m_window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(m_window.get());
        m_frame = new QWidget;
        auto *frameColumn = new QVBoxLayout(m_frame);
        m_field = new QLineEdit;
        m_scroll = new QScrollArea;
        auto *tall = new QWidget;
        // Far taller than the 480 high window, so the scroll bar has a range and an arrow key has
        // something to move.
        tall->setMinimumHeight(2000);
        m_scroll->setWidget(tall);
        m_scroll->setFocusPolicy(Qt::StrongFocus);
        frameColumn->addWidget(m_field);
        frameColumn->addWidget(m_scroll);
        // Goes into the window's layout, not the frame's, so it is a sibling of the frame.
        m_outside = new QPushButton(QStringLiteral("outside"));
        column->addWidget(m_frame);
        column->addWidget(m_outside);

        auto *shortcuts = new FrameShortcuts(m_frame);
        // The name is captured by value, because the callbacks run long after init() has returned.
        auto bind = [this, shortcuts](Qt::Key key, Qt::KeyboardModifiers modifiers, const QString &name) {
            shortcuts->add(key, modifiers, [this, name] { m_fired << name; });
        };
        bind(Qt::Key_K, Qt::ControlModifier, QStringLiteral("palette"));
        bind(Qt::Key_1, Qt::AltModifier, QStringLiteral("page 1"));
        bind(Qt::Key_Up, Qt::AltModifier, QStringLiteral("move up"));
        // The same keys that a line edit uses for its own undo, which aTextFieldKeepsItsOwnUndo()
        // depends on.
        bind(Qt::Key_Z, Qt::ControlModifier, QStringLiteral("undo"));
        // Shares its key with "undo" and differs only in Shift, so a loose comparison of modifiers
        // would fire the wrong one.
        bind(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("redo"));
        m_window->resize(640, 480);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    void bindingsNeedTheirExactModifiers_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        // An empty name means that nothing may fire.
        QTest::addColumn<QString>("fired");
        const auto alt = Qt::KeyboardModifiers(Qt::AltModifier);
        const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::newRow("Alt+1") << int(Qt::Key_1) << alt << "page 1";
        // For a digit the keypad flag counts as a difference: Alt with the 1 of the keypad is not
        // Alt+1.
        QTest::newRow("Alt+keypad 1") << int(Qt::Key_1) << (alt | Qt::KeypadModifier) << "";
        QTest::newRow("1") << int(Qt::Key_1) << Qt::KeyboardModifiers() << "";
        QTest::newRow("Ctrl+Alt+1") << int(Qt::Key_1) << (alt | Qt::ControlModifier) << "";
        QTest::newRow("Alt+Shift+1") << int(Qt::Key_1) << (alt | Qt::ShiftModifier) << "";
        QTest::newRow("Alt+Up") << int(Qt::Key_Up) << alt << "move up";
        // For an arrow key the flag is ignored. macOS sets it on ordinary arrow keys, so an exact
        // comparison would stop Alt+Up from working there.
        QTest::newRow("Alt+Up with the keypad flag") << int(Qt::Key_Up) << (alt | Qt::KeypadModifier) << "move up";
        QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << ctrl << "undo";
        QTest::newRow("Ctrl+Shift+Z") << int(Qt::Key_Z) << (ctrl | Qt::ShiftModifier) << "redo";
        QTest::newRow("Ctrl+Alt+Z") << int(Qt::Key_Z) << (ctrl | Qt::AltModifier) << "";
        QTest::newRow("Meta+K") << int(Qt::Key_K) << Qt::KeyboardModifiers(Qt::MetaModifier) << "";
    }

    void bindingsNeedTheirExactModifiers()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, fired);
        // The scroll area stands for a focused widget in the frame that is not a text field.
        m_scroll->setFocus();
        QTest::keyClick(m_scroll, Qt::Key(key), modifiers);
        QCOMPARE(m_fired, fired.isEmpty() ? QStringList() : QStringList{fired});
    }

    void aBindingKeepsTheKeyFromTheFocusedWidget()
    {
        m_scroll->setFocus();
        // Starts away from the top, so an Up key that got through to the scroll area would lower
        // the value below 100.
        m_scroll->verticalScrollBar()->setValue(100);
        QTest::keyClick(m_scroll, Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(m_scroll->verticalScrollBar()->value(), 100);
        QCOMPARE(m_fired, QStringList{QStringLiteral("move up")});
    }

    void keyRepeatFiresAgain()
    {
        m_scroll->setFocus();
        // Only a press, with no release, as when a key is held down.
        QTest::sendKeyEvent(QTest::Press, m_scroll, Qt::Key_1, QString(), Qt::AltModifier);
        // The last argument marks the event as an auto-repeat. It is built by hand and must fire
        // the binding a second time.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_1, Qt::AltModifier, QString(), true);
        QApplication::sendEvent(m_scroll, &repeat);
        QCOMPARE(m_fired, (QStringList{QStringLiteral("page 1"), QStringLiteral("page 1")}));
    }

    void aTextFieldKeepsItsOwnUndo()
    {
        m_field->setFocus();
        QTest::keyClicks(m_field, QStringLiteral("ab"));
        // One undo takes back both typed letters, so the empty text proves that the field handled
        // the key itself, and the "undo" binding stays silent.
        QTest::keyClick(m_field, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(m_field->text(), QString());
        QVERIFY(m_fired.isEmpty());
        // The field has no claim on this key, so the binding fires although the focus is still in
        // the field.
        QTest::keyClick(m_field, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(m_fired, QStringList{QStringLiteral("palette")});
    }

    void focusOutsideTheFrameFiresNothing()
    {
        m_outside->setFocus();
        // The binding exists, but the focused button is not inside the frame.
        QTest::keyClick(m_outside, Qt::Key_K, Qt::ControlModifier);
        QVERIFY(m_fired.isEmpty());
    }

    void aModalLayerTurnsThemOff()
    {
        auto *field = new QLineEdit;
        ModalLayer *layer = ModalHost::of(m_frame).open(field);
        // The focus is now in the layer, as it would be while a dialog is in use.
        field->setFocus();
        QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
        // Even a key sent to the frame itself.
        QTest::keyClick(m_scroll, Qt::Key_K, Qt::ControlModifier);
        QVERIFY(m_fired.isEmpty());
        layer->dismiss();
        QTRY_VERIFY(!ModalHost::of(m_frame).isOpen());
        // The same key to the same widget fires once the layer has gone, so the silence before
        // came from the layer. The single entry also shows that the earlier keys were dropped, not
        // kept for later.
        QTest::keyClick(m_scroll, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(m_fired, QStringList{QStringLiteral("palette")});
    }
};

QTEST_MAIN(TestFrameShortcuts)
#include "tst_frame_shortcuts.moc"
