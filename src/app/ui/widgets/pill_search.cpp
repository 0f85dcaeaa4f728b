#include "ui/widgets/pill_search.h"

#include "ui/app_frame.h"
#include "ui/theme_icons.h"

#include <QPainter>

PillSearch::PillSearch(const QString &hint, const QString &initialText, QWidget *parent)
    : QLineEdit(initialText, parent)
{
    setProperty("variant", QStringLiteral("search"));
    setPlaceholderText(hint);
    setClearButtonEnabled(false);
}

void PillSearch::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintIcon(painter, QRectF(12, (height() - 18) / 2.0, 18, 18), QStringLiteral("search"),
              argb(themeOf(this).colors.onSurfaceVariant));
}
