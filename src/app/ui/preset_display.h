#pragma once

#include "ui/theme.h"

#include <QPushButton>
#include <QWidget>
#include <functional>

class AppState;
class FitLabel;
class IconGlyph;
class LedDot;
class QLabel;

// The top bar's preset display, drawn like an LCD: the slot code and the preset's name in one
// ink on the theme's darkest surface, previous and next, save, compare, the edited mark and the
// preset's colour. Its layout follows the width it is given and the text scale.

// An icon button drawn selected while its owner says so (a click does not toggle it).
class SelectableIconButton : public QPushButton
{
    Q_OBJECT
public:
    explicit SelectableIconButton(const QString &key, QWidget *parent = nullptr);

protected:
    void nextCheckState() override { }
};

// The save button: the save icon with a dot badge while there are unsaved edits, then "Save"; orange
// while there are unsaved edits, else the neutral surface.
class SaveButton : public QPushButton
{
    Q_OBJECT
public:
    static constexpr QRgb dirtyBackground = 0xFFFF9900;
    static constexpr QRgb dirtyForeground = 0xFF140A04;

    explicit SaveButton(QWidget *parent = nullptr);

    void setDirty(bool dirty);
    bool isDirty() const { return m_dirty; }
    QColor background() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_dirty = false;
};

// The hint of the edited mark: which tree path changed on the real pedal, else a general text.
QString editedHint(const AppState &state);

class PresetLcd : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb darkInk = 0xFFFFA45C;
    static constexpr int radius = 6;
    static constexpr int padding = 4;
    static constexpr int buttonSize = 48;

    // How the display is laid out at a width.
    struct Shape
    {
        double scale = 1; // the text scale, held within 1..2
        bool wide = false; // previous, next, save and compare beside the name
        bool oneRow = false; // the slot code, the name and the marks on one row
        double boxWidth = 0; // the boxes left and right of the name on one row
        double areaHeight = 0; // the slot code and name area
        bool editedMark = false; // room for the edited mark
        bool colourDot = false; // room for the preset colour's dot
    };
    static Shape shapeFor(double width, double textScale, bool compact);

    PresetLcd(bool compact, std::function<void()> onSave, QWidget *parent = nullptr);

    void setCompact(bool compact);
    void setOnSave(std::function<void()> onSave) { m_onSave = std::move(onSave); }
    // Shows the app state's current preset.
    void refresh(AppState &state);
    Shape shape() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOut();

    bool m_compact;
    std::function<void()> m_onSave;
    bool m_dirty = false;
    bool m_compareShown = false;
    QPushButton *m_previous;
    QPushButton *m_next;
    SaveButton *m_save;
    SelectableIconButton *m_compare;
    QLabel *m_slot;
    FitLabel *m_name;
    IconGlyph *m_edited;
    LedDot *m_led;
};
