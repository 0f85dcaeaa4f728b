#pragma once

#include "services/block_presets.h"

#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QProgressBar;
class QVBoxLayout;
class QuintavellorUsbService;

// The settings of one block of the real pedal, kept under names in the app and applied later to a
// block of the same kind in any preset:
//     row->addWidget(new BlockPresetsButton(service, block.nodePath));
// The saved settings live in BlockPresetLibrary::shared(); only those of the block's kind show.

// Opens the dialog over `context` for the block at `blockPath`; completes when it has closed.
QCoro::Task<> showBlockPresetsDialog(QWidget *context, QuintavellorUsbService *service, QString blockPath);

// Asks for the name of a block's settings, starting from `initial`: the name trimmed of blanks, or
// nothing when cancelled. A blank name cannot be confirmed.
QCoro::Task<std::optional<QString>> askBlockPresetName(QWidget *context, QString initial);

// The saved settings as the dialog lists them: those of `kind`, by name ignoring case.
QList<BlockPreset> presetsOfKind(const QList<BlockPreset> &presets, const QString &kind);

// The block editor header's button that opens the dialog. The pedal's undo, redo and applied
// block settings must end before another begins, so it is disabled meanwhile (refresh).
class BlockPresetsButton : public QPushButton
{
    Q_OBJECT
public:
    BlockPresetsButton(QuintavellorUsbService *service, QString blockPath, QWidget *parent = nullptr);

    // Enabled unless the pedal replays its history or applies values.
    void refresh();

private:
    QPointer<QuintavellorUsbService> m_service;
    QString m_blockPath;
};

// The dialog's content: the help texts, the progress while busy, the error, one row per saved
// setting. Every action runs alone: while one runs the others are ignored and every button, row
// and menu is disabled; when it ends the list is loaded again and a failure shows as the error.
class BlockPresetsDialog : public QWidget
{
    Q_OBJECT
public:
    BlockPresetsDialog(QuintavellorUsbService *service, QString blockPath, QWidget *parent = nullptr);

    // The dialog card's buttons, disabled with everything else while busy.
    void setActions(QList<QPushButton *> actions);

    bool isBusy() const { return m_busy; }
    QString errorText() const;
    const QList<BlockPreset> &shown() const { return m_shown; }

    void saveCurrent();
    void importFile();
    void apply(const BlockPreset &preset);
    void rename(const BlockPreset &preset);
    void exportFile(const BlockPreset &preset);
    void remove(const BlockPreset &preset);

    QSize sizeHint() const override { return {560, 380}; }

private:
    using Action = std::function<QCoro::Task<>()>;
    static QCoro::Task<> guarded(QPointer<BlockPresetsDialog> self, QCoro::Task<> action, QString kind);

    void _run(const Action &action);
    void _show();
    void _fillList();

    QPointer<QuintavellorUsbService> m_service;
    QString m_blockPath;
    QList<BlockPreset> m_shown;
    bool m_busy = false;
    QProgressBar *m_progress;
    QLabel *m_error;
    QVBoxLayout *m_rows;
    QLabel *m_empty;
    QList<QPointer<QPushButton>> m_actions;
};
