#pragma once

#include <QString>

class QLabel;
class QWidget;

// Outside text (pedal, preset, file and network names, release notes, error texts) is shown
// exactly as written and never read as markup: labels in Qt::PlainText, tooltips escaped.
//     auto *name = plainLabel(preset.name, this);
//     setPlainToolTip(chip, device.name);

// A label showing `text` literally.
QLabel *plainLabel(const QString &text, QWidget *parent = nullptr);
// A tooltip that shows `text` literally (line breaks kept).
QString plainToolTip(const QString &text);
void setPlainToolTip(QWidget *widget, const QString &text);
