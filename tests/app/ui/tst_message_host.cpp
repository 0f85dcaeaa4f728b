/*
 * Checks the short message shown over the application frame: how long it stays, where it stands
 * and that its text is never read as markup. init() gives the frame's message host a fake clock,
 * so tests step through the display time without waiting.
 */
#include "fake_clock.h"
#include "themed_frame.h"
#include "ui/app_frame.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/plain_text.h"

#include <QLabel>
#include <QLayout>
#include <QTest>

class TestMessageHost : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFrame> m_frame;
    // Carried over between tests without a reset, so tests rely only on the time they advance. The
    // host holds a pointer to it; cleanup() deletes the frame first.
    FakeClock m_clock;

private Q_SLOTS:
    void init()
    {
        m_frame = shownFrame({800, 600});
        MessageHost::of(m_frame.get()).setClock(&m_clock);
    }

    void cleanup() { m_frame.reset(); }

    void aNewMessageReplacesTheOldAndGoesAfterFourSeconds()
    {
        auto *page = new QWidget;
        m_frame->layout()->addWidget(page);
        MessageHost &host = MessageHost::of(page);
        // Any widget inside the frame leads to the frame's one host, so a page can show a message
        // without knowing the frame.
        QCOMPARE(&host, &MessageHost::of(m_frame.get()));
        QVERIFY(host.currentText().isEmpty());

        showMessage(page, QStringLiteral("Saved: a.pst"));
        QCOMPARE(host.currentText(), QStringLiteral("Saved: a.pst"));
        // The second message comes when the first has 1 s left. It is still there at 6 s, past the
        // first one's end at 4 s, and goes at 7 s.
        m_clock.advance(3000);
        showMessage(page, QStringLiteral("Export failed: Connection closed"));
        QCOMPARE(host.currentText(), QStringLiteral("Export failed: Connection closed"));
        // The new message has its own 4 s.
        m_clock.advance(3000);
        QCOMPARE(host.currentText(), QStringLiteral("Export failed: Connection closed"));
        m_clock.advance(1000);
        QVERIFY(host.currentText().isEmpty());
        QVERIFY(host.isHidden());
    }

    void theMessageStandsAtTheBottomCentreAboveTheLayers()
    {
        ModalHost::of(m_frame.get()).open(new QLabel(QStringLiteral("card")));
        showMessage(m_frame.get(), QStringLiteral("Hello"));
        MessageHost &host = MessageHost::of(m_frame.get());
        const QRect box = host.geometry();
        // QRect::right() is left + width - 1, hence the extra 1. A box 200 wide has left 300 and
        // right 499, and 800 - 1 - 499 is 300 again.
        QCOMPARE(box.left(), 800 - 1 - box.right());
        QCOMPARE(box.bottom(), 600 - 1 - MessageHost::bottomMargin);
        // The last child is painted on top, so the message covers even a modal layer opened before
        // it.
        QCOMPARE(m_frame->children().last(), &host);
        // It stays there when the window changes size.
        m_frame->resize(1000, 700);
        QCOMPARE(host.geometry().left(), 1000 - 1 - host.geometry().right());
        QCOMPARE(host.geometry().bottom(), 700 - 1 - MessageHost::bottomMargin);
    }

    void outsideTextIsShownAsWritten()
    {
        showMessage(m_frame.get(), QStringLiteral("<b>x</b>"));
        auto *text = m_frame->findChild<QLabel *>(QStringLiteral("messageText"));
        QCOMPARE(text->textFormat(), Qt::PlainText);
        QCOMPARE(MessageHost::of(m_frame.get()).currentText(), QStringLiteral("<b>x</b>"));

        QScopedPointer<QLabel> label(plainLabel(QStringLiteral("<b>x</b>")));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // Drawn literally: wider than the bold "x" alone.
        QLabel bold(QStringLiteral("<b>x</b>"));
        // The literal text has eight characters against one, so a factor of three leaves room for
        // differences between fonts.
        QVERIFY(label->sizeHint().width() > bold.sizeHint().width() * 3);

        const QString tip = plainToolTip(QStringLiteral("<b>x</b> & y"));
        QVERIFY(tip.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; y")));
        // A tooltip has no text format setting; Qt guesses from the text. The escaped text must
        // therefore look like rich text, or the user would see the entities themselves.
        QVERIFY(Qt::mightBeRichText(tip));
        QVERIFY(plainToolTip(QString()).isEmpty());
    }
};

QTEST_MAIN(TestMessageHost)
#include "tst_message_host.moc"
