#pragma once

#include <QComboBox>
#include <QWidget>

class QLabel;
class SwitchButton;

// The language and appearance choices of the settings pages. Both follow their values (and the
// language) in place; neither needs more than being added to a layout.

// A drop-down filling its width, without a line: "Automatic (<system language>)", then English,
// Italiano, Français, Deutsch (written in their own language). Choosing one sets the language.
// Element key "language-picker".
class LanguagePicker : public QComboBox
{
    Q_OBJECT
public:
    explicit LanguagePicker(QWidget *parent = nullptr);

private:
    void _refresh();
};

// Two rows: "Color palette" with a drop-down of Graphite, Ivory and Forest (element key
// "appearance-palette"), and a "Reduce motion" switch ("appearance-reduce-motion").
class AppearanceOptions : public QWidget
{
    Q_OBJECT
public:
    explicit AppearanceOptions(QWidget *parent = nullptr);

private:
    void _refresh();

    QLabel *m_paletteLabel;
    QComboBox *m_palette;
    QLabel *m_motionLabel;
    SwitchButton *m_motion;
};
