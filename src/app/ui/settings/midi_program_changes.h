#pragma once

#include "services/device_service.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class AppState;
class MidiPanelRunner;
class QComboBox;
class QLabel;
class QPushButton;
class QuintavellorUsbService;
class ZarvoTree;

// The Program Change section of the MIDI panel: the program number that loads each preset slot,
// one page of ten slots (models that number presets in sequence) or one bank of three at a time.
// Giving a number that other slots hold asks the MIDI assignment dialog what becomes of them. The
// whole table is written at once and the pedal's confirmed table shown; a table that changed on
// the pedal meanwhile is never overwritten.
//
// Element keys: "midi-bank" (the page), "midi-number-in-order", "pc-<slot>" (a slot's number).
class MidiProgramChangeSection : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sequentialPage = 10;
    static constexpr int bankSize = 3;
    static constexpr int labelWidth = 42;

    MidiProgramChangeSection(AppState &state, QuintavellorUsbService *usb, MidiPanelRunner &runner,
                             QWidget *parent = nullptr);

    // The table of the pedal's "root\cpst" node: a list of integers, else nothing.
    static std::optional<QList<int>> tableOf(const ZarvoTree &midi);
    // Slots per page: ten on models that number presets in sequence, else a bank of three.
    static int pageSize(const DeviceInfo &info);
    // The pages a table of `length` slots takes; the last one may be short.
    static int pageCount(const DeviceInfo &info, int length);
    // "01" for slot 0 on those models, else the bank and its letter ("1A").
    static QString slotLabel(const DeviceInfo &info, int slot);
    // The page's entry: "01–10", or "Bank 1".
    static QString pageTitle(const DeviceInfo &info, int page, int length);

    // The table as read by the panel; nothing hides the section's content.
    void setTable(std::optional<QList<int>> table);
    const std::optional<QList<int>> &table() const { return m_table; }
    // The page shown, held within the table.
    int page() const;
    // Shows the table, the names and the read-only state as they are now.
    void refresh();

Q_SIGNALS:
    // The table changed: written and confirmed, or read again after a failed write.
    void tableChanged();

private:
    struct SlotRow
    {
        QWidget *card = nullptr;
        QLabel *label = nullptr;
        QLabel *name = nullptr;
        QLabel *note = nullptr;
        QComboBox *number = nullptr;
    };

    // The pedal's details; empty once the pedal has gone.
    DeviceInfo _info() const;
    QString _presetName(int slot) const;
    QCoro::Task<> _assignPc(int slot, int number);
    // Writes `table` through the panel's runner, unless the pedal's table moved from `shown`.
    void _save(QList<int> table, QList<int> shown);
    QCoro::Task<> _savePc(QList<int> table, QList<int> shown);

    AppState &m_state;
    QPointer<QuintavellorUsbService> m_usb;
    MidiPanelRunner &m_runner;
    std::optional<QList<int>> m_table;
    int m_page = 0;
    QComboBox *m_pages;
    QPushButton *m_numberAll;
    QList<SlotRow> m_rows;
};
