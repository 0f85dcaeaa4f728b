#pragma once

#include "ui/settings/settings_cards.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <utility>

class QBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class SegmentedButton;
class SwitchButton;

// The building blocks of the demo pedal's settings sections: groups of rows on a filled card,
// rows with a control at their end (or below, when narrow), switch rows, notes and segmented
// choices over values.
//     auto *group = new SettingsGroup(l10n::tr("Output"));
//     group->addRow(new SettingsRow(l10n::tr("Headphones"), {}, segments));
//     column->addWidget(group);

// A filled card in the surface-container colour: its caption (a section label) when there is
// one, then its rows at the card's full width.
class SettingsGroup : public FilledCard
{
    Q_OBJECT
public:
    explicit SettingsGroup(const QString &caption = {}, QWidget *parent = nullptr);
    void addRow(QWidget *row);

private:
    QVBoxLayout *m_rows;
};

// A title (large body), an optional subtitle under it (medium body, muted) and one control: at the
// end of the row from 520 px on, else below the title, left-aligned in a strip that scrolls
// sideways when the control is wider than the row.
class SettingsRow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sideBySideMinWidth = 520;
    static bool sideBySide(int width) { return width >= sideBySideMinWidth; }

    SettingsRow(const QString &title, const QString &subtitle, QWidget *control, QWidget *parent = nullptr);
    QWidget *control() const { return m_control; }
    bool controlBeside() const { return m_beside; }
    void setSubtitle(const QString &subtitle);
    void setTitle(const QString &title);
    // Any width: a narrow row puts its control in its sideways strip.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _arrange(bool beside);

    QLabel *m_title;
    QLabel *m_subtitle;
    QWidget *m_control;
    QBoxLayout *m_layout;
    QScrollArea *m_strip;
    bool m_beside = true;
};

// A full-width row with a title, a subtitle and a switch at its end; a press anywhere on the row
// flips the switch.
class SwitchRow : public QWidget
{
    Q_OBJECT
public:
    SwitchRow(const QString &key, const QString &title, const QString &subtitle, QWidget *parent = nullptr);
    bool isChecked() const;
    // Shows `on` without emitting toggled.
    void setChecked(bool on);
    SwitchButton *switchButton() const { return m_switch; }

Q_SIGNALS:
    // The user flipped the switch.
    void toggled(bool on);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    SwitchButton *m_switch;
};

// The column of a section: its groups and notes 12 px apart, no margins.
QVBoxLayout *sectionColumn(QWidget *section);
// `child` with the rows' side padding, placed by `alignment` (the full width when none).
QWidget *paddedRow(QWidget *child, int top = 4, int bottom = 4, Qt::Alignment alignment = {});
// A row that only informs: a title and a text at its end.
QWidget *infoRow(const QString &title, const QString &text);
// A note under a group: small body text, muted, wrapped.
QLabel *settingsNote(const QString &text);

// One choice among values, as segments labelled in the order given; exactly the segment whose
// value equals the current one is selected.
class ChoiceSegments : public QWidget
{
    Q_OBJECT
public:
    ChoiceSegments(const QString &key, const QList<std::pair<QVariant, QString>> &choices, const QVariant &current,
                   QWidget *parent = nullptr);
    QVariant value() const;
    // Shows `value` without emitting chosen.
    void setValue(const QVariant &value);
    SegmentedButton *segments() const { return m_segments; }

Q_SIGNALS:
    void chosen(const QVariant &value);

private:
    QList<QVariant> m_values;
    SegmentedButton *m_segments;
};
