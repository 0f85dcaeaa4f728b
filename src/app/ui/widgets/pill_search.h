#pragma once

#include <QLineEdit>

// A search field: a search icon of size 18 in front of the text, filled with surfaceContainer,
// corners of radius 6, a 1 px outlineVariant border only while enabled and not focused, 10 px
// inside above and below the text.
//     auto *search = new PillSearch(l10n::tr("Search presets"));
//     connect(search, &QLineEdit::textEdited, this, &Page::filter);   // every edit, whole text
class PillSearch : public QLineEdit
{
    Q_OBJECT
public:
    explicit PillSearch(const QString &hint, const QString &initialText = QString(), QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
