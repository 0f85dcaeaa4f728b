#include "ui/settings/demo_controllers_section.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "ui/app_frame.h"
#include "ui/app_scope.h"
#include "ui/settings/demo_playing_sections.h"
#include "ui/settings/settings_blocks.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/themed_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

enum ControlPage { expressionPage, ccPage, learnPage };

int pageOf(ControlSource source)
{
    switch (source) {
    case ControlSource::expression:
        return expressionPage;
    case ControlSource::cc:
        return ccPage;
    case ControlSource::learn:
        return learnPage;
    }
    return expressionPage;
}

// Edits controller `index` of the current session, then sends the settings and notifies.
void editController(AppState &state, int index, const std::function<void(MidiController &)> &change)
{
    const DeviceSessionPtr session = state.session;
    if (!session || index >= session->controllers.size())
        return;
    state.updateSettings([&session, index, &change](DeviceSettings &) { change(session->controllers[index]); });
}

} // namespace

qint64 learnedCc(qint64 nowMs)
{
    return (nowMs % 1000) % 40 + 20;
}

// ---- controller card ----

ControllerCard::ControllerCard(int index, QWidget *parent) : QWidget(parent), m_index(index)
{
    setObjectName(QStringLiteral("controller-%1").arg(index));
    AppState &state = AppScope::of(this, [this] { _refresh(); });
    const MidiController controller = state.controllers().value(index);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *group = new SettingsGroup;
    outer->addWidget(group);

    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 8, 16, 4);
    m_name = new QLabel(controller.name, header);
    m_name->setTextFormat(Qt::PlainText);
    applyTextStyle(m_name, TextStyles::titleMedium);
    headerRow->addWidget(m_name, 1);
    m_detail = new Tag(controller.detail, std::nullopt, std::nullopt, header);
    headerRow->addWidget(m_detail);
    group->addRow(header);

    m_source = new ChoiceSegments(objectName() + QStringLiteral("-source"),
                                  {{int(ControlSource::expression), l10n::tr("Expression pedal")},
                                   {int(ControlSource::cc), QStringLiteral("MIDI CC")},
                                   {int(ControlSource::learn), l10n::tr("Learn")}},
                                  int(controller.source));
    connect(m_source, &ChoiceSegments::chosen, this, [this, &state](const QVariant &value) {
        const auto source = ControlSource(value.toInt());
        editController(state, m_index, [source](MidiController &c) { c.source = source; });
    });
    group->addRow(paddedRow(m_source, 4, 4, Qt::AlignLeft));

    m_control = new QStackedWidget;
    m_control->setContentsMargins(16, 4, 16, 4);
    m_control->addWidget(
        wrappedLabel(l10n::tr("Uses the pedal plugged into the CTRL jack."), TextStyles::bodyMedium, TextColor::muted));
    m_control->addWidget(new QWidget); // the CC field, made when first shown
    m_learn = variantButton(objectName() + QStringLiteral("-learn"), QString(), QStringLiteral("outlined"));
    connect(m_learn, &QPushButton::clicked, this, &ControllerCard::_learn);
    auto *learnBox = new QWidget;
    auto *learnRow = new QHBoxLayout(learnBox);
    learnRow->setContentsMargins(0, 0, 0, 0);
    learnRow->addWidget(m_learn, 0, Qt::AlignLeft);
    m_control->addWidget(learnBox);
    group->addRow(m_control);

    group->addRow(settingsNote(l10n::tr("It moves (up to 3)")));
    m_targetsBox = new QWidget;
    m_targetsBox->setContentsMargins(16, 0, 16, 8);
    m_targets = new FlowLayout(m_targetsBox, 8);
    group->addRow(m_targetsBox);
    _refresh();
}

void ControllerCard::_refresh()
{
    AppState &state = AppScope::read(this);
    if (!state.session || m_index >= state.controllers().size())
        return;
    const MidiController &controller = state.controllers().at(m_index);
    m_name->setText(controller.name);
    m_source->setValue(int(controller.source));
    const int page = pageOf(controller.source);
    if (page == ccPage && !m_cc) {
        // The field keeps what is typed; it is filled from the controller only this once.
        m_cc = new LabeledField(l10n::tr("CC number"));
        m_cc->setObjectName(objectName() + QStringLiteral("-cc"));
        m_cc->setHelper(l10n::tr("0 to 127"));
        m_cc->field()->setInputMethodHints(Qt::ImhDigitsOnly);
        m_cc->field()->setText(controller.cc ? QString::number(*controller.cc) : QString());
        connect(m_cc->field(), &QLineEdit::textEdited, this, &ControllerCard::_ccEdited);
        QWidget *placeholder = m_control->widget(ccPage);
        m_control->insertWidget(ccPage, m_cc);
        delete placeholder;
    }
    m_control->setCurrentIndex(page);
    m_learn->setEnabled(!m_listening);
    m_learn->setText(m_listening      ? l10n::tr("Listening… move a control now")
                     : !controller.cc ? l10n::tr("Start, then move a control")
                                      : l10n::tr("Learned CC {0} · learn again", *controller.cc));
    if (controller.targets != m_shownTargets)
        _showTargets(controller.targets);
}

void ControllerCard::_ccEdited(const QString &text)
{
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok);
    if (!ok || number < 0 || number > 127) {
        m_cc->setError(l10n::tr("Enter a number from 0 to 127"));
        return;
    }
    m_cc->setError(std::nullopt);
    editController(AppScope::read(this), m_index, [number](MidiController &c) { c.cc = number; });
}

void ControllerCard::_learn()
{
    if (m_listening)
        return;
    m_listening = true;
    if (!m_learnTimer) {
        m_learnTimer = AppScope::read(this).clock()->createTimer(this);
        m_learnTimer->setSingleShot(true);
        connect(m_learnTimer, &Timer::timeout, this, &ControllerCard::_learned);
    }
    m_learnTimer->start(learnMs);
    _refresh();
}

void ControllerCard::_learned()
{
    AppState &state = AppScope::read(this);
    m_listening = false;
    const qint64 cc = learnedCc(state.clock()->nowMs());
    editController(state, m_index, [cc](MidiController &c) { c.cc = cc; });
    _refresh();
}

void ControllerCard::_showTargets(const QStringList &targets)
{
    m_shownTargets = targets;
    while (QLayoutItem *item = m_targets->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < targets.size(); ++i) {
        const QString target = targets.at(i);
        QPushButton *chip = variantButton(objectName() + QStringLiteral("-target-%1").arg(i), target,
                                          QStringLiteral("outlined"), QStringLiteral("close"));
        chip->setLayoutDirection(Qt::RightToLeft);
        chip->setToolTip(target.toHtmlEscaped());
        connect(chip, &QPushButton::clicked, this, [this, target] {
            editController(AppScope::read(this), m_index, [target](MidiController &c) { c.targets.removeOne(target); });
        });
        m_targets->addWidget(chip);
    }
    if (targets.size() < maxTargets) {
        QPushButton *add = variantButton(objectName() + QStringLiteral("-add-target"), l10n::tr("Add parameter"),
                                         QStringLiteral("outlined"));
        setThemedIcon(add, QStringLiteral("add"), roleColor(&ColorScheme::primary), 18);
        add->setToolTip(l10n::tr("Add parameter"));
        connect(add, &QPushButton::clicked, this, &ControllerCard::_addTarget);
        m_targets->addWidget(add);
    }
    m_targetsBox->updateGeometry();
}

void ControllerCard::_addTarget()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(objectName() + QStringLiteral("-target-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; }"));
    for (const QString &target : demoTargets()) {
        if (m_shownTargets.contains(target))
            continue;
        menu->addAction(target, this, [this, target] {
            editController(AppScope::read(this), m_index, [target](MidiController &c) {
                if (c.targets.size() < maxTargets && !c.targets.contains(target))
                    c.targets.append(target);
            });
        });
    }
    auto *add = findChild<QPushButton *>(objectName() + QStringLiteral("-add-target"));
    menu->popup(add ? add->mapToGlobal(QPoint(0, add->height())) : QCursor::pos());
}

// ---- expression bar ----

ExpressionBar::ExpressionBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("expression-bar"));
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ExpressionBar::setValue(double percent)
{
    if (percent == m_value)
        return;
    m_value = percent;
    update();
}

void ExpressionBar::paintEvent(QPaintEvent *)
{
    const Theme &theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(theme.colors.surfaceContainerHighest));
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
    const double share = std::clamp(m_value / 100, 0.0, 1.0);
    if (share > 0) {
        painter.setBrush(argb(theme.modeAccent));
        painter.drawRoundedRect(QRectF(0, 0, width() * share, height()), 4, 4);
    }
}

// ---- section ----

ControllersSection::ControllersSection(QWidget *parent) : QWidget(parent)
{
    AppScope::of(this, [this] { _refresh(); });
    QVBoxLayout *column = sectionColumn(this);
    m_cards = new QWidget;
    auto *cards = new QVBoxLayout(m_cards);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(12);
    column->addWidget(m_cards);

    auto *calibration = new SettingsGroup(l10n::tr("Calibrate expression pedal"));
    auto *barBox = new QWidget;
    auto *barRow = new QHBoxLayout(barBox);
    barRow->setContentsMargins(16, 8, 16, 8);
    m_bar = new ExpressionBar;
    barRow->addWidget(m_bar);
    calibration->addRow(barBox);
    auto *buttons = new QWidget;
    buttons->setContentsMargins(16, 0, 16, 0);
    auto *flow = new FlowLayout(buttons, 8);
    m_heel = variantButton(QStringLiteral("expression-heel"), QString(), QStringLiteral("tonal"));
    m_toe = variantButton(QStringLiteral("expression-toe"), QString(), QStringLiteral("tonal"));
    connect(m_heel, &QPushButton::clicked, this, [this] { _calibrate(true); });
    connect(m_toe, &QPushButton::clicked, this, [this] { _calibrate(false); });
    flow->addWidget(m_heel);
    flow->addWidget(m_toe);
    calibration->addRow(buttons);
    calibration->addRow(settingsNote(
        l10n::tr("Rock the pedal all the way back and press Heel down, then all the way forward and press Toe down.")));
    column->addWidget(calibration);
    _refresh();
}

void ControllersSection::_refresh()
{
    AppState &state = AppScope::read(this);
    if (!state.session)
        return;
    DeviceService *service = &state.device();
    if (service != m_service) {
        if (m_service)
            disconnect(&m_service->expression(), nullptr, this, nullptr);
        m_service = service;
        connect(&service->expression(), &ObservableBase::changed, this, &ControllersSection::_showExpression);
    }
    const qsizetype count = state.controllers().size();
    while (m_cardList.size() > count)
        delete m_cardList.takeLast();
    while (m_cardList.size() < count) {
        auto *card = new ControllerCard(int(m_cardList.size()), m_cards);
        m_cards->layout()->addWidget(card);
        m_cardList.append(card);
    }
    const DeviceSettings &settings = state.settings();
    m_heel->setText(l10n::tr("Heel down · {0}%", settings.expressionHeel));
    m_toe->setText(l10n::tr("Toe down · {0}%", settings.expressionToe));
    _showExpression();
}

void ControllersSection::_showExpression()
{
    if (m_service)
        m_bar->setValue(m_service->expression().value());
}

void ControllersSection::_calibrate(bool heel)
{
    if (!m_service)
        return;
    const qint64 value = std::llround(m_service->expression().value());
    AppScope::read(this).updateSettings(
        [heel, value](DeviceSettings &s) { (heel ? s.expressionHeel : s.expressionToe) = value; });
}
