#include "ui/theme_text.h"

#include "ui/app_frame.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QEvent>
#include <QLabel>
#include <QFontDatabase>
#include <QVariant>
#include <QWidget>

namespace {

const char styleProperty[] = "brevadoTextStyle";

// Re-applies a widget's style when it is shown or moved under another parent, whose frame may
// scale text differently.
class TextStyleKeeper : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
            if (auto *widget = qobject_cast<QWidget *>(watched))
                reapply(widget);
        return false;
    }

    static void reapply(QWidget *widget)
    {
        const QVariant stored = widget->property(styleProperty);
        if (stored.isValid())
            widget->setFont(fontFor(widget, stored.value<TextStyle>()));
    }

    static TextStyleKeeper &instance()
    {
        static TextStyleKeeper keeper;
        return keeper;
    }
};

} // namespace

TextStyle TextStyle::withSize(double newSize) const
{
    TextStyle copy = *this;
    copy.size = newSize;
    return copy;
}

TextStyle TextStyle::withWeight(int newWeight) const
{
    TextStyle copy = *this;
    copy.weight = newWeight;
    return copy;
}

void setTextColor(QWidget *widget, TextColor colour)
{
    switch (colour) {
    case TextColor::normal:
        widget->setForegroundRole(QPalette::WindowText);
        break;
    case TextColor::muted:
        widget->setForegroundRole(QPalette::PlaceholderText);
        break;
    case TextColor::error:
        widget->setForegroundRole(QPalette::BrightText);
        break;
    case TextColor::accent:
        widget->setForegroundRole(QPalette::Highlight);
        break;
    }
}

QLabel *wrappedLabel(const QString &text, const TextStyle &style, TextColor colour)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    setTextColor(label, colour);
    applyTextStyle(label, style);
    return label;
}

void loadAppFonts()
{
    static const bool loaded = [] {
        QDirIterator files(QStringLiteral(":/fonts"), {QStringLiteral("*.ttf")});
        while (files.hasNext())
            QFontDatabase::addApplicationFont(files.next());
        return true;
    }();
    Q_UNUSED(loaded);
}

QFont fontFor(const TextStyle &style, const TextScaler &scaler, double logicalDpi)
{
    QFont font;
    if (style.monospace) {
        font.setFamilies({QStringLiteral("monospace"), QStringLiteral("Menlo"), QStringLiteral("Consolas"),
                          QStringLiteral("Roboto Mono"), QStringLiteral("Courier New")});
        font.setStyleHint(QFont::Monospace);
    } else {
        font.setFamilies({QStringLiteral("Roboto")});
        font.setStyleHint(QFont::SansSerif);
    }
    // Point sizes take fractions where pixel sizes do not: 1 pt is 1/72 inch.
    font.setPointSizeF(scaler.scale(style.size) * 72.0 / logicalDpi);
    font.setWeight(QFont::Weight(style.weight));
    if (style.letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    return font;
}

QFont fontFor(const QWidget *widget, const TextStyle &style)
{
    return fontFor(style, textScalerOf(widget), widget->logicalDpiY());
}

void applyTextStyle(QWidget *widget, const TextStyle &style)
{
    const bool first = !widget->property(styleProperty).isValid();
    widget->setProperty(styleProperty, QVariant::fromValue(style));
    if (first)
        widget->installEventFilter(&TextStyleKeeper::instance());
    TextStyleKeeper::reapply(widget);
}

void reapplyTextStyles(QWidget *root)
{
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : std::as_const(widgets)) {
        if (widget->property(styleProperty).isValid()) {
            TextStyleKeeper::reapply(widget);
        } else {
            // Under a style sheet the frame's new font does not reach the widgets that inherit it,
            // and those that paint with fontFor() would keep the sizes measured at the old scale.
            QEvent changed(QEvent::FontChange);
            QCoreApplication::sendEvent(widget, &changed);
        }
    }
}
