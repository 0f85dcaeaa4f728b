#include "ui/widgets/fit_label.h"

#include "ui/app_frame.h"

#include <QEvent>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <cmath>

namespace {

// The one cache of fitted sizes, emptied whole when it grows past 400 entries.
QHash<QString, double> &_cache()
{
    static QHash<QString, double> cache;
    return cache;
}
constexpr qsizetype cacheLimit = 400;

QString cacheKey(const FitRequest &r)
{
    const QStringList measured = r.sizingTexts.isEmpty() ? QStringList{r.text} : r.sizingTexts;
    return QStringList{measured.join(QChar(0x0001)),
                       r.text,
                       QString::number(r.width, 'f', 1),
                       r.height < 0 ? QStringLiteral("-") : QString::number(r.height, 'f', 1),
                       QString::number(r.scaler.scale(100), 'f', 1),
                       QString::number(r.style.size),
                       r.style.monospace ? QStringLiteral("monospace") : QStringLiteral("Roboto"),
                       QString::number(r.style.weight),
                       QString::number(r.style.letterSpacing),
                       QString::number(r.maxLines)}
        .join(QLatin1Char('|'));
}

QFont fontOf(const FitRequest &r, double size)
{
    return fontFor(r.style.withSize(size), r.scaler, r.logicalDpi);
}

bool fitsAt(const FitRequest &r, double size)
{
    const TextLines laid = layOutLines(r.text, fontOf(r, size), r.width, r.maxLines);
    return !laid.overflows && (r.height < 0 || laid.height <= r.height + 0.5);
}

} // namespace

TextLines layOutLines(const QString &text, const QFont &font, double width, int maxLines)
{
    TextLines result;
    const QFontMetricsF metrics(font);
    if (maxLines <= 1) {
        const bool overflows = metrics.horizontalAdvance(text) > width + 0.01;
        result.lines.append(overflows ? metrics.elidedText(text, Qt::ElideRight, width) : text);
        result.height = metrics.height();
        result.overflows = overflows;
        return result;
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qsizetype lastStart = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (result.lines.size() == maxLines) {
            result.overflows = true;
            break;
        }
        lastStart = line.textStart();
        result.lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
        result.height += line.height();
        // A word wider than the box was broken inside: it does not fit.
        if (line.naturalTextWidth() > width + 0.01)
            result.overflows = true;
    }
    layout.endLayout();
    // The last line shows what is left of the text, cut with an ellipsis.
    if (result.overflows && !result.lines.isEmpty())
        result.lines.last() = metrics.elidedText(text.mid(lastStart).simplified(), Qt::ElideRight, width);
    return result;
}

double fitFontSize(const FitRequest &request)
{
    const double base = request.style.size;
    const QString key = cacheKey(request);
    if (const auto found = _cache().constFind(key); found != _cache().cend())
        return found.value();

    const QStringList measured = request.sizingTexts.isEmpty() ? QStringList{request.text} : request.sizingTexts;
    const QFontMetricsF metrics(fontOf(request, base));
    double widest = 0;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString &text : measured) {
        const QStringList words = request.maxLines == 1 ? QStringList{text} : text.split(blanks, Qt::SkipEmptyParts);
        for (const QString &word : words)
            widest = std::max(widest, metrics.horizontalAdvance(word));
    }
    double size = base;
    if (widest > request.width)
        size = std::floor(base * request.width / widest * 2) / 2;
    size = std::max(size, request.minSize);
    while (size > request.minSize && !fitsAt(request, size))
        size -= 0.5;
    size = std::max(size, request.minSize);

    if (_cache().size() > cacheLimit)
        _cache().clear();
    _cache().insert(key, size);
    return size;
}

FitLabel::FitLabel(const QString &text, const TextStyle &style, int maxLines, double minSize, Qt::Alignment alignment,
                   const QStringList &sizingTexts, QWidget *parent)
    : QWidget(parent),
      m_text(text),
      m_style(style),
      m_maxLines(std::max(1, maxLines)),
      m_minSize(minSize),
      m_alignment(alignment),
      m_sizingTexts(sizingTexts)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void FitLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void FitLabel::setTextStyle(const TextStyle &style)
{
    if (style == m_style)
        return;
    m_style = style;
    updateGeometry();
    update();
}

void FitLabel::setSizingTexts(const QStringList &texts)
{
    if (texts == m_sizingTexts)
        return;
    m_sizingTexts = texts;
    updateGeometry();
    update();
}

void FitLabel::setTextColor(TextColor colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    ::setTextColor(this, colour);
    update();
}

void FitLabel::setFitting(bool fitting)
{
    if (fitting == m_fitting)
        return;
    m_fitting = fitting;
    updateGeometry();
    update();
}

FitRequest FitLabel::request(double width, double height) const
{
    return FitRequest{.text = m_text,
                      .sizingTexts = m_sizingTexts,
                      .style = m_style,
                      .maxLines = m_maxLines,
                      .minSize = m_minSize,
                      .width = width,
                      .height = height,
                      .scaler = textScalerOf(this),
                      .logicalDpi = double(logicalDpiY())};
}

QFont FitLabel::fontAt(double size) const
{
    return fontFor(m_style.withSize(size), textScalerOf(this), logicalDpiY());
}

double FitLabel::fittedSize() const
{
    if (!m_fitting || width() <= 0)
        return m_style.size;
    const bool boundedHeight = maximumHeight() < QWIDGETSIZE_MAX;
    return fitFontSize(request(width(), boundedHeight ? height() : -1));
}

QSize FitLabel::sizeHint() const
{
    const QFontMetricsF metrics(fontAt(m_style.size));
    return QSizeF(metrics.horizontalAdvance(m_text) + 1, metrics.height()).toSize();
}

QSize FitLabel::minimumSizeHint() const
{
    return {16, int(std::ceil(QFontMetricsF(fontAt(m_minSize)).height()))};
}

int FitLabel::heightForWidth(int width) const
{
    const double size = m_fitting && width > 0 ? fitFontSize(request(width, -1)) : m_style.size;
    return int(std::ceil(layOutLines(m_text, fontAt(size), width, m_maxLines).height));
}

void FitLabel::paintEvent(QPaintEvent *)
{
    const QFont font = fontAt(fittedSize());
    const TextLines laid = layOutLines(m_text, font, width(), m_maxLines);
    QPainter painter(this);
    painter.setFont(font);
    painter.setPen(palette().color(foregroundRole()));
    const QFontMetricsF metrics(font);
    double y = 0;
    if (m_alignment & Qt::AlignVCenter)
        y = (height() - laid.height) / 2;
    else if (m_alignment & Qt::AlignBottom)
        y = height() - laid.height;
    for (const QString &line : laid.lines) {
        const QRectF box(0, y, width(), metrics.height());
        painter.drawText(box, int(m_alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine,
                         line);
        y += metrics.height();
    }
}

void FitLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The frame's text scale changed.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
}
