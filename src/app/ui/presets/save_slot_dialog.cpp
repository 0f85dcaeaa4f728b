#include "ui/presets/save_slot_dialog.h"

#include "l10n/l10n.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/theme_text.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/slot_codes.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString saveKey = QStringLiteral("save");
const QString cancelKey = QStringLiteral("cancel");
constexpr int contentWidth = 360;
constexpr int menuHeight = 340;
constexpr int menuRowHeight = 34;

} // namespace

namespace save_slot {

std::pair<qint64, QString> startingValues(const SaveSlotRequest &request)
{
    const qint64 slot = request.slotNames.indexOf(QString());
    const QString base = request.importedName.value_or(request.currentName).left(baseNameLength);
    QString name = request.importedName.value_or(base + QStringLiteral(" (2)"));
    for (int number = 3; request.slotNames.contains(name); ++number)
        name = QStringLiteral("%1 (%2)").arg(base).arg(number);
    return {slot, name};
}

std::optional<QString> nameProblem(const QStringList &slotNames, const QString &name)
{
    if (std::optional<QString> problem = QuintavellorUsbService::presetNameProblem(name))
        return problem;
    if (slotNames.contains(name.trimmed()))
        return l10n::tr("A preset with this name already exists.");
    return std::nullopt;
}

} // namespace save_slot

SaveSlotDialog::SaveSlotDialog(SaveSlotRequest request, QWidget *parent)
    : QWidget(parent),
      m_request(std::move(request)),
      m_slots(new QComboBox(this)),
      m_name(new LabeledField(l10n::tr("New preset name"), this)),
      m_question(new QLabel(this))
{
    const auto [slot, name] = save_slot::startingValues(m_request);
    m_slot = slot;
    setFixedWidth(contentWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    m_slots->setObjectName(QStringLiteral("save-slot-choice"));
    m_slots->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_slots->setMinimumContentsLength(1);
    m_slots->setMaxVisibleItems(menuHeight / menuRowHeight);
    m_slots->setPlaceholderText(l10n::tr("Choose slot…"));
    for (qsizetype index = 0; index < m_request.slotNames.size(); ++index) {
        const QString &slotName = m_request.slotNames.at(index);
        m_slots->addItem(m_request.device.presetSlotLabel(index) + QStringLiteral(" · ")
                         + (slotName.isEmpty() ? l10n::tr("Empty slot") : slotName));
    }
    m_slots->setCurrentIndex(int(m_slot));
    column->addWidget(m_slots);

    m_name->field()->setObjectName(QStringLiteral("save-slot-name"));
    m_name->field()->setMaxLength(31);
    m_name->field()->setText(name);
    column->addWidget(m_name);

    m_question->setObjectName(QStringLiteral("save-slot-question"));
    m_question->setTextFormat(Qt::PlainText);
    m_question->setWordWrap(true);
    applyTextStyle(m_question, TextStyles::bodyMedium);
    column->addWidget(m_question);

    connect(m_slots, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_slot = index;
        _show();
    });
    connect(m_name->field(), &QLineEdit::textChanged, this, &SaveSlotDialog::_show);
    _show();
}

bool SaveSlotDialog::slotUsed() const
{
    return m_slot >= 0 && m_slot < m_request.slotNames.size() && !m_request.slotNames.at(m_slot).isEmpty();
}

bool SaveSlotDialog::canConfirm() const
{
    return m_slot >= 0 && (slotUsed() || !save_slot::nameProblem(m_request.slotNames, m_name->field()->text()));
}

std::optional<SaveSlotChoice> SaveSlotDialog::choice() const
{
    if (!canConfirm())
        return std::nullopt;
    return SaveSlotChoice{slotUsed() ? m_request.slotNames.at(m_slot) : m_name->field()->text().trimmed(), m_slot};
}

void SaveSlotDialog::_show()
{
    const bool used = slotUsed();
    m_name->setVisible(!used);
    m_name->setError(save_slot::nameProblem(m_request.slotNames, m_name->field()->text()));
    m_question->setVisible(used);
    if (used) {
        const QString code = slotCodeOf(m_slot, &m_request.device);
        const QString &slotName = m_request.slotNames.at(m_slot);
        m_question->setText(m_request.importedLabel
                                ? l10n::tr("Replace {0} · {1} with the imported preset “{2}”?", code, slotName,
                                           *m_request.importedLabel)
                                : l10n::tr("Replace the sound in {0} · {1} with your current edits?", code, slotName));
    }
    Q_EMIT changed();
}

QCoro::Task<std::optional<SaveSlotChoice>> showSaveSlotDialog(QWidget *context, SaveSlotRequest request)
{
    auto *content = new SaveSlotDialog(std::move(request));
    QPointer<SaveSlotDialog> shown(content);
    auto chosen = std::make_shared<std::optional<SaveSlotChoice>>();
    DialogOptions options{
        .title = l10n::tr("Save to slot"),
        .body = content,
        .actions = {{cancelKey, l10n::tr("Cancel")}, {saveKey, l10n::tr("Save"), ButtonVariant::filled}},
        .accept =
            [shown, chosen](const QString &key) {
                if (key != saveKey)
                    return true;
                *chosen = shown ? shown->choice() : std::nullopt;
                return chosen->has_value();
            },
        .enterKey = saveKey,
        .width = contentWidth,
        .objectName = QStringLiteral("save-slot"),
    };
    auto *card = new DialogCard(std::move(options));
    QPushButton *confirm = card->findChild<QPushButton *>(QStringLiteral("save-slot-") + saveKey);
    const auto follow = [content, confirm] {
        confirm->setText(content->slotUsed() ? l10n::tr("Overwrite") : l10n::tr("Save"));
        confirm->setEnabled(content->canConfirm());
    };
    QObject::connect(content, &SaveSlotDialog::changed, confirm, follow);
    follow();
    QPointer<ModalLayer> layer = ModalHost::of(context).open(card, {.objectName = QStringLiteral("save-slot")});
    const QVariant result = co_await layer->result();
    co_return result.toString() == saveKey ? *chosen : std::nullopt;
}
