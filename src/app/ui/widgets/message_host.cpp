#include "ui/widgets/message_host.h"

#include "services/clock.h"
#include "ui/app_frame.h"
#include "ui/motion.h"
#include "ui/theme_follower.h"
#include "ui/theme_text.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>

MessageHost &MessageHost::of(QWidget *context)
{
    return overlayOf<MessageHost>(context, [](QWidget *root) { return new MessageHost(root); });
}

MessageHost::MessageHost(QWidget *root) : QWidget(root), m_text(new QLabel(this))
{
    setObjectName(QStringLiteral("messageHost"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_text->setObjectName(QStringLiteral("messageText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    applyTextStyle(m_text, TextStyles::bodyMedium);
    setThemedColor(m_text, QPalette::WindowText, roleColor(&ColorScheme::onInverseSurface));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->addWidget(m_text);
    setClock(Clock::system());
    root->installEventFilter(this);
    hide();
}

void MessageHost::setClock(Clock *clock)
{
    delete m_timer;
    m_timer = clock->createTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &Timer::timeout, this, [this] {
        m_text->clear();
        hide();
    });
}

void MessageHost::showText(const QString &text)
{
    m_timer->stop();
    m_text->setText(text);
    _place();
    raise();
    show();
    if (const int fadeMs = motion::duration(this, motion::shortMs); fadeMs > 0) {
        auto *effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", effect);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setDuration(fadeMs);
        connect(fade, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
        fade->start();
    }
    m_timer->start(displayMs);
}

QString MessageHost::currentText() const
{
    return isVisible() || m_timer->isActive() ? m_text->text() : QString();
}

void MessageHost::_place()
{
    // As wide as the text on one line, up to 600 and the window's width less the margins.
    const QWidget *root = parentWidget();
    const QMargins margins = layout()->contentsMargins();
    const int line = m_text->fontMetrics().horizontalAdvance(m_text->text()) + margins.left() + margins.right() + 2;
    const int width = qBound(0, qMax(line, minWidth), qMin(maxWidth, root->width() - 2 * bottomMargin));
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    setGeometry((root->width() - width) / 2, root->height() - bottomMargin - height, width, height);
}

void MessageHost::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(themeOf(this).colors.inverseSurface));
    painter.drawRoundedRect(rect(), 4, 4);
}

bool MessageHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize && !isHidden())
            _place();
        else if (event->type() == QEvent::ChildAdded)
            raise();
    }
    return false;
}

void showMessage(QWidget *context, const QString &text)
{
    MessageHost::of(context).showText(text);
}
