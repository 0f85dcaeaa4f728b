#include "ui/play/history_buttons.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "services/async.h"
#include "ui/app_scope.h"
#include "ui/widgets/buttons.h"

#include <QHBoxLayout>
#include <QPushButton>

HistoryButtons::HistoryButtons(QWidget *parent)
    : QWidget(parent),
      m_undo(iconButton(QStringLiteral("history-undo"), QStringLiteral("undo"),
                        l10n::tr("Undo") + QStringLiteral(" · Ctrl/Cmd+Z"))),
      m_redo(iconButton(QStringLiteral("history-redo"), QStringLiteral("redo"),
                        l10n::tr("Redo") + QStringLiteral(" · Ctrl/Cmd+Shift+Z")))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_undo);
    row->addWidget(m_redo);
    m_undo->setEnabled(false);
    m_redo->setEnabled(false);
    connect(m_undo, &QPushButton::clicked, this, [this] { runDetached(AppScope::read(this).undoEdit()); });
    connect(m_redo, &QPushButton::clicked, this, [this] { runDetached(AppScope::read(this).undoEdit(true)); });
}

void HistoryButtons::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_state)
        m_state = &AppScope::of(this, [this] { refresh(); });
    refresh();
}

void HistoryButtons::refresh()
{
    m_undo->setEnabled(m_state->canUndo());
    m_redo->setEnabled(m_state->canRedo());
}
