#pragma once

#include "ui/theme_text.h"

#include <QStringList>
#include <QWidget>

// Text that shrinks its font to fit its box.
//     auto *name = new FitLabel(preset.name, TextStyles::titleLarge, 1, 11);
// The text is shown as written (outside text is welcome).

// How a text is laid out in a box: the lines shown and whether text was left over.
struct TextLines
{
    QStringList lines; // the last one ends with an ellipsis when text was left over
    double height = 0;
    bool overflows = false;
};

// Lays `text` out in `font` within `width`: on one line when `maxLines` is 1, else wrapped at
// word boundaries (inside a word only when it is wider than the box) into at most `maxLines`.
TextLines layOutLines(const QString &text, const QFont &font, double width, int maxLines);

// What the fitted size depends on.
struct FitRequest
{
    QString text;
    QStringList sizingTexts; // measured instead of the text when given
    TextStyle style;
    int maxLines = 1;
    double minSize = 9;
    double width = 0; // the room given
    double height = -1; // negative: unbounded
    TextScaler scaler;
    double logicalDpi = 96;
};

// The font size (before the text scaler) for the request: the style's size, or smaller in steps
// of 0.5 but not below the minimum, so that the text fits the room. Remembered in one cache of at
// most 400 sizes for the whole application.
double fitFontSize(const FitRequest &request);

// A label drawing its text in one style, within its width and `maxLines` lines, the last cut with
// an ellipsis; FitLabel adds the shrinking.
class FitLabel : public QWidget
{
    Q_OBJECT
public:
    FitLabel(const QString &text, const TextStyle &style, int maxLines = 1, double minSize = 9,
             Qt::Alignment alignment = Qt::AlignLeft, const QStringList &sizingTexts = {}, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setTextStyle(const TextStyle &style);
    // The texts measured instead of the text, so that labels sharing them share one size.
    void setSizingTexts(const QStringList &texts);
    void setTextColor(TextColor colour);
    // Off: the style's size always, cut with an ellipsis (a plain multi-line label).
    void setFitting(bool fitting);
    // The font size the label draws with now.
    double fittedSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    FitRequest request(double width, double height) const;
    QFont fontAt(double size) const;

    QString m_text;
    TextStyle m_style;
    int m_maxLines;
    double m_minSize;
    Qt::Alignment m_alignment;
    QStringList m_sizingTexts;
    TextColor m_colour = TextColor::normal;
    bool m_fitting = true;
};
