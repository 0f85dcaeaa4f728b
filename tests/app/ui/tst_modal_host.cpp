/*
 * Checks the modal layers over the application frame and the dialogs built on them. A test opens a
 * layer through the frame's host, sends input inside and outside it, and closes it with a value,
 * by dismissal or by a button. Results arrive through coroutines, so a test starts the waiting
 * task first, then acts, then waits up to two seconds for the outcome. The last tests cover
 * showDialog() and confirmDialog(), and awaitDialog() for an ordinary QDialog.
 */
#include "await_task.h"
#include "themed_frame.h"
#include "ui/app_frame.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/modal_host.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Two focusable fields, for the focus and key tests.
QWidget *twoFields()
{
    // Made without a parent and handed to the host. Two layers can hold the same field names at
    // once, so tests search from the layer, not from the frame.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("card"));
    auto *column = new QVBoxLayout(content);
    for (const char *name : {"first", "second"}) {
        auto *field = new QLineEdit;
        field->setObjectName(QString::fromLatin1(name));
        column->addWidget(field);
    }
    return content;
}

} // namespace

class TestModalHost : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFrame> m_frame;
    // A button in the frame, behind the layers. It shows whether input gets past them and whether
    // the focus comes back.
    QPushButton *m_behind = nullptr;
    // Counts how often the frame's Ctrl+S shortcut fired.
    int m_shortcuts = 0;

    ModalHost &host() { return ModalHost::of(m_frame.get()); }

private Q_SLOTS:
    void init()
    {
        m_frame = shownFrame({800, 600});
        m_behind = new QPushButton(QStringLiteral("Behind"));
        m_behind->setObjectName(QStringLiteral("behind"));
        m_frame->layout()->addWidget(m_behind);
        m_shortcuts = 0;
        auto *shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+S")), m_frame.get());
        connect(shortcut, &QShortcut::activated, this, [this] { ++m_shortcuts; });
        // The button was added to a frame already on screen, so it may become visible only after
        // some events; clicks and focus need it visible.
        QTRY_VERIFY(m_behind->isVisible());
    }

    void cleanup() { m_frame.reset(); }

    void theLayerBlocksInputOutsideIt()
    {
        QSignalSpy clicks(m_behind, &QPushButton::clicked);
        // Proves that the button reacts at all, so the unchanged count later is due to the layer.
        QTest::mouseClick(m_behind, Qt::LeftButton);
        QCOMPARE(clicks.size(), 1);

        // Not dismissible, so that the input sent outside cannot close the layer halfway through
        // the test.
        ModalLayer *layer = host().open(twoFields(), {.dismissible = false});
        QVERIFY(host().isOpen());
        // The frame is not disabled: its widgets simply get no input.
        QVERIFY(m_behind->isEnabled());
        QTest::mouseClick(m_behind, Qt::LeftButton);
        QTest::keyClick(m_behind, Qt::Key_Space);
        QCOMPARE(clicks.size(), 1);
        // The frame's shortcuts are off while the layer is open.
        QTest::keyClick(layer->findChild<QLineEdit *>(QStringLiteral("first")), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(m_shortcuts, 0);
        // Input inside the layer reaches it; focus taken by the click goes back into the layer.
        auto *first = layer->findChild<QLineEdit *>(QStringLiteral("first"));
        QTRY_COMPARE(QApplication::focusWidget(), first);
        QTest::keyClicks(first, QStringLiteral("abc"));
        QCOMPARE(first->text(), QStringLiteral("abc"));

        // Closes the layer at once: the host is no longer open when the call returns. The value is
        // not read here.
        layer->done(42);
        QVERIFY(!host().isOpen());
        QTest::mouseClick(m_behind, Qt::LeftButton);
        QCOMPARE(clicks.size(), 2);
        // The shortcut counts 1, not 2: the press made while the layer was open was dropped, not
        // delayed.
        QTest::keyClick(m_behind, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(m_shortcuts, 1);
    }

    void escapeAndTheScrimDismiss_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("click outside") << false;
    }

    void escapeAndTheScrimDismiss()
    {
        QFETCH(bool, escape);
        // A guarded pointer, because the layer is deleted some time after it closes; the last
        // check waits for that.
        QPointer<ModalLayer> layer = host().open(twoFields());
        // The layer is a parameter, not a capture. The lambda object dies at the end of this
        // statement while its coroutine is still suspended; parameters are copied into the
        // coroutine, captures would be left dangling.
        Running<QVariant> result =
            startTask([](QPointer<ModalLayer> l) -> QCoro::Task<QVariant> { co_return co_await l->result(); }(layer));
        // The click lands on the host itself, near the top left corner and well away from the
        // centred card.
        if (escape)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(&host(), Qt::LeftButton, {}, QPoint(5, 5));
        const Outcome<QVariant> outcome = result.wait(2000);
        QVERIFY(outcome.ok());
        // A dismissed layer gives an invalid QVariant, which tells it apart from one closed with
        // done() and a value.
        QVERIFY(!outcome.value->isValid());
        QVERIFY(!host().isOpen());
        QTRY_VERIFY(!layer);
    }

    void aLayerThatIsNotDismissibleStays()
    {
        ModalLayer *layer = host().open(twoFields(), {.dismissible = false});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTest::mouseClick(&host(), Qt::LeftButton, {}, QPoint(5, 5));
        // Neither Escape nor the click outside closed it, but done() from code still does.
        QCOMPARE(host().top(), layer);
        layer->done(QStringLiteral("ok"));
        QVERIFY(!host().isOpen());
    }

    void layersStackAndFocusStaysInTheTopOne()
    {
        // Gives the focus a known place to return to when both layers have closed.
        m_behind->setFocus();
        ModalLayer *lower = host().open(twoFields());
        ModalLayer *upper = host().open(twoFields());
        QCOMPARE(host().layers(), (QList<ModalLayer *>{lower, upper}));
        auto *first = upper->findChild<QLineEdit *>(QStringLiteral("first"));
        auto *second = upper->findChild<QLineEdit *>(QStringLiteral("second"));
        // Opening a layer moves the focus to its first field without waiting for events.
        QCOMPARE(QApplication::focusWidget(), first);
        QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), second);
        // Tab wraps round inside the layer.
        QTest::keyClick(second, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), first);
        // Input to the lower layer is blocked like the frame's.
        auto *lowerField = lower->findChild<QLineEdit *>(QStringLiteral("first"));
        QTest::keyClicks(lowerField, QStringLiteral("x"));
        QVERIFY(lowerField->text().isEmpty());

        // One Escape closes just the top layer. The focus then returns to the field that had it in
        // the lower layer, and the next Escape acts on that layer.
        QTest::keyClick(first, Qt::Key_Escape);
        QCOMPARE(host().top(), lower);
        QCOMPARE(QApplication::focusWidget(), lowerField);
        QTest::keyClick(lowerField, Qt::Key_Escape);
        QVERIFY(!host().isOpen());
        // Focus goes back where it was.
        QCOMPARE(QApplication::focusWidget(), m_behind);
    }

    void theCardIsCentredAndTheSheetStandsOnTheBottom()
    {
        auto *card = new QWidget;
        card->setFixedSize(300, 200);
        ModalLayer *dialog = host().open(card);
        // Centred in 800 x 600: x is (800 - 300) / 2 = 250 and y is (600 - 200) / 2 = 200.
        QCOMPARE(dialog->geometry(), QRect(250, 200, 300, 200));
        auto *sheet = new QWidget;
        sheet->setFixedSize(900, 250);
        ModalLayer *bottom = host().open(sheet, {.placement = ModalPlacement::bottom, .maxWidth = 560});
        // The maximum width wins over the sheet's fixed 900. So x is (800 - 560) / 2 = 120, and y
        // is 600 - 250 = 350, with the lower edge on the frame's bottom.
        QCOMPARE(bottom->geometry(), QRect(120, 350, 560, 250));
        m_frame->resize(1000, 700);
        // Both layers follow the frame to 1000 x 700: the card to (1000 - 300) / 2 = 350 and (700
        // - 200) / 2 = 250, the sheet to 220 and 450.
        QCOMPARE(dialog->geometry(), QRect(350, 250, 300, 200));
        QCOMPARE(bottom->geometry(), QRect(220, 450, 560, 250));
    }

    void showDialogGivesTheChosenKey_data()
    {
        // A button's object name is the dialog's name, a hyphen and the action's key, as in
        // "ask-delete". An empty name means that the test presses Escape instead.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("result");
        QTest::newRow("delete") << QStringLiteral("ask-delete") << QStringLiteral("delete");
        QTest::newRow("cancel") << QStringLiteral("ask-cancel") << QStringLiteral("cancel");
        QTest::newRow("escape") << QString() << QString();
    }

    void showDialogGivesTheChosenKey()
    {
        QFETCH(QString, button);
        QFETCH(QString, result);
        DialogOptions dialog;
        // The markup is deliberate: it must reach the title label as plain text.
        dialog.title = QStringLiteral("Delete <b>it</b>?");
        dialog.actions = {{QStringLiteral("cancel"), QStringLiteral("Cancel")},
                          {QStringLiteral("delete"), QStringLiteral("Delete"), ButtonVariant::filled}};
        dialog.objectName = QStringLiteral("ask");
        // The dialog opens before the task first suspends, so the card can be looked up straight
        // after this line.
        Running<QString> chosen = startTask(showDialog(m_frame.get(), std::move(dialog)));
        auto *card = m_frame->findChild<DialogCard *>(QStringLiteral("ask"));
        QVERIFY(card);
        // The title is shown as written.
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("ask-title"))->textFormat(), Qt::PlainText);
        if (button.isEmpty())
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(card->findChild<QPushButton *>(button), Qt::LeftButton);
        const Outcome<QString> outcome = chosen.wait(2000);
        // Escape gives an empty string as a real result. The "(none)" fallback keeps a task that
        // gave no value from passing as that.
        QCOMPARE(outcome.value.value_or(QStringLiteral("(none)")), result);
    }

    void confirmDialogIsTrueOnlyForTheConfirmation()
    {
        Running<bool> confirmed = startTask(confirmDialog(m_frame.get(), QStringLiteral("Reset"),
                                                          QStringLiteral("Reset the pedal?"), QStringLiteral("Reset")));
        QTest::mouseClick(m_frame->findChild<QPushButton *>(QStringLiteral("confirm-dialog-confirm")), Qt::LeftButton);
        // Compared as an optional, so a task that timed out without a value matches neither true
        // nor false.
        QCOMPARE(confirmed.wait(2000).value, std::optional<bool>(true));
        // The first dialog is finished by now, so the button looked up next belongs to this second
        // one.
        Running<bool> cancelled = startTask(confirmDialog(m_frame.get(), QStringLiteral("Reset"),
                                                          QStringLiteral("Reset the pedal?"), QStringLiteral("Reset")));
        QTest::mouseClick(m_frame->findChild<QPushButton *>(QStringLiteral("confirm-dialog-cancel")), Qt::LeftButton);
        QCOMPARE(cancelled.wait(2000).value, std::optional<bool>(false));
    }

    void awaitDialogGivesTheFinishCode()
    {
        auto *dialog = new QDialog(m_frame.get());
        // awaitDialog() also shows the dialog, since the test never calls show() itself.
        Running<int> accepted = startTask(awaitDialog(dialog));
        QVERIFY(dialog->isVisible());
        dialog->accept();
        QCOMPARE(accepted.wait(2000).value, std::optional<int>(QDialog::Accepted));
        // Destroyed before it finished: rejected.
        auto *gone = new QDialog(m_frame.get());
        // The task is already waiting when the dialog is deleted; it must still end, with the same
        // code as a cancelled dialog, instead of waiting for a signal that cannot come.
        Running<int> rejected = startTask(awaitDialog(gone));
        delete gone;
        QCOMPARE(rejected.wait(2000).value, std::optional<int>(QDialog::Rejected));
    }
};

QTEST_MAIN(TestModalHost)
#include "tst_modal_host.moc"
