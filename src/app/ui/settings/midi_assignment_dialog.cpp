#include "ui/settings/midi_assignment_dialog.h"

#include "l10n/l10n.h"
#include "ui/theme_text.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/plain_text.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int contentWidth = 420;
constexpr int manualMenuRows = 9; // about 300 px of entries
constexpr int bodyMaxHeight = 420;
const QString kCardKey = QStringLiteral("midi-assignment");

constexpr int highestNumber = 127;

// The text of the dialog's mode.
QString modeText(const MidiAssignmentRequest &request, const char *cc, const char *pc)
{
    return l10n::tr(request.ccMode() ? cc : pc);
}

// The owners' list: 420 wide where the window has the room, narrower where it has not, and as
// tall as its rows at the width it gets (their names wrap where it is narrow); it scrolls only
// beyond its most.
class OwnerList : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override { return {contentWidth, heightForWidth(contentWidth)}; }
    QSize minimumSizeHint() const override { return {0, QScrollArea::minimumSizeHint().height()}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        return widget() ? std::min(widget()->heightForWidth(width), bodyMaxHeight) : 0;
    }
};

} // namespace

QString MidiAssignmentRequest::modeWord() const
{
    return ccMode() ? QStringLiteral("CC") : QStringLiteral("PC");
}

QList<int> MidiAssignmentRequest::allowed(int owner) const
{
    if (choices && choices->contains(owner)) {
        QList<int> numbers = choices->value(owner);
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }
    QList<int> numbers;
    for (int n = 0; n <= highestNumber; ++n)
        numbers.append(n);
    return numbers;
}

MidiProposal proposeMidiAssignment(const MidiAssignmentRequest &request, const MidiAnswers &answers)
{
    MidiProposal proposal;
    proposal.values = request.values;
    proposal.values[request.index] = request.number;
    for (const int owner : request.owners)
        proposal.values[owner] = answers.of(owner) == MidiReplacement::manual ? answers.manual.value(owner, -1) : -1;
    proposal.taken = QSet<int>(proposal.values.cbegin(), proposal.values.cend()) + request.reserved;
    QSet<int> held = proposal.taken;
    for (const int owner : request.owners) {
        switch (answers.of(owner)) {
        case MidiReplacement::none:
            break;
        case MidiReplacement::manual:
            if (!answers.manual.contains(owner))
                proposal.complete = false;
            break;
        case MidiReplacement::automatic: {
            const QList<int> allowed = request.allowed(owner);
            const auto free =
                std::find_if(allowed.cbegin(), allowed.cend(), [&held](int n) { return !held.contains(n); });
            if (free == allowed.cend()) {
                proposal.complete = false;
                break;
            }
            proposal.values[owner] = *free;
            held.insert(*free);
            break;
        }
        }
    }
    return proposal;
}

QList<int> manualNumbers(const MidiAssignmentRequest &request, const MidiProposal &proposal, const MidiAnswers &answers,
                         int owner)
{
    const int pick = answers.manual.value(owner, -1);
    QList<int> numbers;
    for (const int n : request.allowed(owner))
        if (!proposal.taken.contains(n) || n == pick)
            numbers.append(n);
    return numbers;
}

MidiAssignmentPanel::MidiAssignmentPanel(MidiAssignmentRequest request, QWidget *parent)
    : QWidget(parent), m_request(std::move(request))
{
    const QString mode = m_request.modeWord();
    const QString key = mode.toLower();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const int owner : std::as_const(m_request.owners)) {
        auto *divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        column->addWidget(divider);
        QLabel *name = plainLabel(m_request.describe ? m_request.describe(owner) : QString());
        name->setWordWrap(true);
        applyTextStyle(name, TextStyles::titleSmall);
        column->addWidget(name);

        OwnerRow row;
        row.replacement = new QComboBox;
        row.replacement->setObjectName(key + QStringLiteral("-resolution-") + QString::number(owner));
        row.replacement->addItem(modeText(m_request, "First free CC number", "First free PC number"),
                                 int(MidiReplacement::automatic));
        row.replacement->addItem(modeText(m_request, "Choose a CC number", "Choose a PC number"),
                                 int(MidiReplacement::manual));
        row.replacement->addItem(l10n::tr("Leave unassigned"), int(MidiReplacement::none));
        connect(row.replacement, &QComboBox::activated, this, [this, owner, box = row.replacement](int entry) {
            _choose(owner, MidiReplacement(box->itemData(entry).toInt()));
        });
        column->addWidget(row.replacement);

        row.manual = new QComboBox;
        row.manual->setObjectName(key + QStringLiteral("-manual-") + QString::number(owner));
        row.manual->setMaxVisibleItems(manualMenuRows);
        connect(row.manual, &QComboBox::activated, this,
                [this, owner, box = row.manual](int entry) { _pick(owner, box->itemData(entry).toInt()); });
        column->addWidget(row.manual);

        row.proposed = plainLabel(QString());
        row.proposed->setObjectName(key + QStringLiteral("-proposed-") + QString::number(owner));
        setTextColor(row.proposed, TextColor::muted);
        column->addWidget(row.proposed);
        m_rows.insert(owner, row);
    }
    column->addStretch();
    _refresh();
}

void MidiAssignmentPanel::_choose(int owner, MidiReplacement replacement)
{
    m_answers.replacements.insert(owner, replacement);
    if (replacement != MidiReplacement::manual)
        m_answers.manual.remove(owner);
    _refresh();
}

void MidiAssignmentPanel::_pick(int owner, int number)
{
    m_answers.manual.insert(owner, number);
    _refresh();
}

void MidiAssignmentPanel::_refresh()
{
    m_proposal = proposeMidiAssignment(m_request, m_answers);
    const QString mode = m_request.modeWord();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        const int owner = it.key();
        const OwnerRow &row = it.value();
        const MidiReplacement replacement = m_answers.of(owner);
        {
            const QSignalBlocker blocker(row.replacement);
            row.replacement->setCurrentIndex(row.replacement->findData(int(replacement)));
        }
        row.manual->setVisible(replacement == MidiReplacement::manual);
        row.proposed->setVisible(replacement == MidiReplacement::automatic);
        if (replacement == MidiReplacement::manual) {
            const QSignalBlocker blocker(row.manual);
            const QList<int> numbers = manualNumbers(m_request, m_proposal, m_answers, owner);
            row.manual->clear();
            for (const int n : numbers)
                row.manual->addItem(mode + QLatin1Char(' ') + QString::number(n), n);
            row.manual->setCurrentIndex(m_answers.manual.contains(owner) ? row.manual->findData(m_answers.manual[owner])
                                                                         : -1);
            row.manual->setPlaceholderText(numbers.isEmpty()
                                               ? modeText(m_request, "No free CC number", "No free PC number")
                                               : modeText(m_request, "Choose a CC number", "Choose a PC number"));
        }
        const int proposed = m_proposal.values.at(owner);
        row.proposed->setText(proposed >= 0 ? mode + QLatin1Char(' ') + QString::number(proposed)
                                            : modeText(m_request, "No free CC number", "No free PC number"));
    }
    Q_EMIT proposalChanged(m_proposal.complete);
}

QCoro::Task<std::optional<MidiAssignmentResult>> showMidiAssignmentDialog(QWidget *context,
                                                                          MidiAssignmentRequest request)
{
    const QString number = QString::number(request.number);
    const QString described = request.describe ? request.describe(request.index) : QString();
    const QList<int> values = request.values;
    auto *panel = new MidiAssignmentPanel(request);
    auto *scroll = new OwnerList;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(panel);
    scroll->viewport()->setAutoFillBackground(false);
    panel->setAutoFillBackground(false);
    scroll->setMaximumHeight(bodyMaxHeight);
    // The owners' rows grow and shrink with their choices.
    QObject::connect(panel, &MidiAssignmentPanel::proposalChanged, scroll, &QWidget::updateGeometry);

    DialogOptions dialog;
    const bool cc = request.ccMode();
    dialog.title = cc ? l10n::tr("CC {0} is already assigned", number) : l10n::tr("PC {0} is already assigned", number);
    dialog.text =
        cc ? l10n::tr("Assign CC {0} to {1}? Choose what to do with the previous assignment.", number, described)
           : l10n::tr("Assign PC {0} to {1}? Choose what to do with the previous assignment.", number, described);
    dialog.body = scroll;
    dialog.actions = {{QStringLiteral("cancel"), l10n::tr("Cancel")}};
    if (request.canShare)
        dialog.actions.append({QStringLiteral("share"), l10n::tr("Keep both on this CC")});
    dialog.actions.append({QStringLiteral("replace"), l10n::tr("Replace assignment"), ButtonVariant::filled});
    dialog.objectName = kCardKey;
    auto *card = new DialogCard(std::move(dialog));

    QPushButton *replace = card->findChild<QPushButton *>(kCardKey + QStringLiteral("-replace"));
    replace->setEnabled(panel->proposal().complete);
    QObject::connect(panel, &MidiAssignmentPanel::proposalChanged, replace, &QPushButton::setEnabled);
    // The lists close the layer before the card would close it with the action's key.
    QObject::connect(card, &DialogCard::chosen, card, [card, panel, values](const QString &key) {
        ModalLayer *layer = ModalLayer::of(card);
        if (!layer)
            return;
        if (key == QStringLiteral("share"))
            layer->done(QVariant::fromValue(MidiAssignmentResult{.values = values, .keepBoth = true}));
        else if (key == QStringLiteral("replace"))
            layer->done(QVariant::fromValue(MidiAssignmentResult{.values = panel->proposal().values}));
    });
    QPointer<ModalLayer> layer =
        ModalHost::of(context).open(card, {.objectName = QStringLiteral("midi-assignment-layer")});
    const QVariant result = co_await layer->result();
    if (!result.canConvert<MidiAssignmentResult>())
        co_return std::nullopt;
    co_return result.value<MidiAssignmentResult>();
}
