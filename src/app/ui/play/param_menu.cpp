#include "ui/play/param_menu.h"

#include "l10n/l10n.h"
#include "services/async.h"
#include "services/errors.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_frame.h"
#include "ui/settings/assign_cc.h"
#include "ui/theme_follower.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/list_tile.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/themed_icon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace {

QLabel *plainLabel(const QString &text, const TextStyle &style, TextColor colour = TextColor::normal)
{
    QLabel *label = wrappedLabel(text, style, colour);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Links a parameter into a controller's slot through the CC assignment.
QCoro::Task<bool> linkThroughCc(QWidget *context, QuintavellorUsbService *service, QString controller, QString slot,
                                QString target)
{
    return assignCc(context, service, std::move(controller), std::nullopt, std::move(slot), std::move(target));
}

} // namespace

QCoro::Task<> showParamMenu(QWidget *context, QuintavellorUsbService *service, ZarvoNode node, ParamMenuCallback onSet)
{
    DialogOptions dialog;
    dialog.title = node.name();
    dialog.body = new ParamMenu(service, std::move(node), std::move(onSet));
    dialog.actions = {{QStringLiteral("close"), l10n::tr("Close")}};
    dialog.width = ParamMenu::contentWidth;
    dialog.objectName = QStringLiteral("param-menu");
    co_await showDialog(context, std::move(dialog));
}

ParamMenu::ParamMenu(QuintavellorUsbService *service, ZarvoNode node, ParamMenuCallback applyDefault, QWidget *parent)
    : QWidget(parent),
      m_service(service),
      m_node(std::move(node)),
      m_applyDefault(std::move(applyDefault)),
      m_assign(linkThroughCc)
{
    setObjectName(QStringLiteral("param-menu-content"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (const std::optional<Json> wire = m_node.wireDefault(); wire && !wire->is_null()) {
        auto *row = new ListTile(QStringLiteral("restore"), l10n::tr("Set default value"), defaultValueText(m_node));
        row->setObjectName(QStringLiteral("param-menu-default"));
        connect(row, &ListTile::clicked, this, [this, value = *wire] {
            if (m_applyDefault)
                m_applyDefault(value);
            if (ModalLayer *layer = ModalLayer::of(this))
                layer->done(QStringLiteral("default"));
        });
        column->addWidget(row);
    }
    if (!linkable(m_node))
        return;

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    column->addWidget(new SectionLabel(l10n::tr("Controllers")));
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("param-controllers"));
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_body);
    QLabel *hint = plainLabel(l10n::tr("Source and learn of each controller are in the MIDI panel."),
                              TextStyles::bodySmall, TextColor::muted);
    hint->setContentsMargins(16, 8, 16, 0);
    column->addWidget(hint);
    _render();
    runDetached(_load());
}

bool ParamMenu::linkable(const ZarvoNode &node)
{
    const Json *link = json::member(node.meta(), "link");
    return link && link->is_boolean() && link->get<bool>();
}

QString defaultValueText(const ZarvoNode &node)
{
    const std::optional<Json> value = node.wireDefault();
    if (!value || value->is_null())
        return {};
    if (!value->is_number())
        return json::valueText(*value);
    const double wire = value->get<double>();
    if (!node.switchLabels().isEmpty())
        return node.switchLabel(wire);
    return (QString::number(node.toDisplay(wire), 'f', node.decimals()) + QLatin1Char(' ') + node.unit()).trimmed();
}

QString ParamMenu::paramAt(const ZarvoNode &node, double percent)
{
    const std::optional<double> min = node.min();
    const std::optional<double> max = node.max();
    if (min && max)
        return QString::number(*min + (*max - *min) * percent / 100, 'f', node.decimals()) + node.unit();
    const QStringList options = node.options();
    if (options.isEmpty())
        return {};
    const auto index = qsizetype(std::round(percent / 100 * double(options.size() - 1)));
    return options.at(std::clamp<qsizetype>(index, 0, options.size() - 1));
}

QString ParamMenu::controllerName(const ControllerLinks &entry)
{
    return entry.global ? l10n::tr("Global Controller {0}", QString::number(entry.number))
                        : l10n::tr("Controller {0}", QString::number(entry.number));
}

QString ParamMenu::errorForm(std::exception_ptr error)
{
    return withoutPrefix(withoutPrefix(errorTextWithKind(error), QStringLiteral("Invalid argument(s): ")),
                         QStringLiteral("Bad state: "));
}

QCoro::Task<> ParamMenu::_load()
{
    QPointer<ParamMenu> self(this);
    QPointer<QuintavellorUsbService> service = m_service;
    if (!service)
        co_return;
    try {
        QList<ControllerLinks> entries = co_await service->controllerLinksFor(m_node.path());
        if (!self)
            co_return;
        m_entries = std::move(entries);
    } catch (...) {
        const QString text = withoutPrefix(errorTextWithKind(std::current_exception()), QStringLiteral("Bad state: "));
        if (!self)
            co_return;
        m_error = text;
    }
    _render();
}

QCoro::Task<> ParamMenu::_tap(ControllerLinks entry)
{
    if (entry.linkedSlot) {
        co_await _show(entry);
        co_return;
    }
    if (!entry.freeSlot || m_busy || !m_service)
        co_return;
    QPointer<ParamMenu> self(this);
    m_busy = entry.root;
    _render();
    std::optional<QString> failure;
    try {
        const bool linked = co_await m_assign(this, m_service, entry.root, *entry.freeSlot, m_node.path());
        if (self && linked) {
            co_await _load();
            if (self && m_entries) {
                for (const ControllerLinks &now : *m_entries)
                    if (now.root == entry.root && now.linkedSlot) {
                        m_busy.reset();
                        co_await _show(now);
                        break;
                    }
            }
        }
    } catch (...) {
        failure = errorForm(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure)
        showMessage(this, *failure);
    m_busy.reset();
    _render();
}

QCoro::Task<> ParamMenu::_show(ControllerLinks entry)
{
    QPointer<ParamMenu> self(this);
    m_selected = entry;
    m_range.reset();
    _render();
    if (!m_service || !entry.linkedSlot)
        co_return;
    try {
        const LinkRange range = co_await m_service->controllerLinkRange(*entry.linkedSlot);
        if (!self || !m_selected || m_selected->root != entry.root)
            co_return;
        m_range = range;
    } catch (...) {
        const QString text = errorForm(std::current_exception());
        if (!self)
            co_return;
        m_error = text;
    }
    _render();
}

QCoro::Task<> ParamMenu::_setRange(QString key, double value)
{
    if (!m_selected || !m_selected->linkedSlot || !m_service)
        co_return;
    QPointer<ParamMenu> self(this);
    const QString slot = *m_selected->linkedSlot;
    const QString folder = slot.left(slot.lastIndexOf(u'\\'));
    try {
        co_await m_service->setControllerValue(folder + u'\\' + key, Json(value));
    } catch (...) {
        const QString text = errorForm(std::current_exception());
        if (self)
            showMessage(this, text);
    }
}

QCoro::Task<> ParamMenu::_unlink()
{
    if (!m_selected || !m_selected->linkedSlot || !m_service || m_busy)
        co_return;
    QPointer<ParamMenu> self(this);
    const ControllerLinks entry = *m_selected;
    m_busy = entry.root;
    _render();
    std::optional<QString> failure;
    try {
        co_await m_service->setControllerLink(*entry.linkedSlot, QString());
        if (self) {
            m_selected.reset();
            m_range.reset();
            co_await _load();
        }
    } catch (...) {
        failure = errorForm(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure)
        showMessage(this, *failure);
    m_busy.reset();
    _render();
}

void ParamMenu::_render()
{
    if (!m_body)
        return;
    while (QLayoutItem *item = m_bodyLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_error) {
        QLabel *error = plainLabel(*m_error, TextStyles::bodyMedium, TextColor::error);
        error->setObjectName(QStringLiteral("param-controllers-error"));
        error->setContentsMargins(16, 0, 16, 0);
        m_bodyLayout->addWidget(error);
    } else if (m_selected) {
        m_bodyLayout->addWidget(_rangePanel(*m_selected));
    } else if (!m_entries) {
        m_bodyLayout->addWidget(new Spinner(24), 0, Qt::AlignHCenter);
    } else if (m_entries->isEmpty()) {
        QLabel *none = plainLabel(l10n::tr("This pedal has no assignable controllers."), TextStyles::bodyMedium);
        none->setObjectName(QStringLiteral("param-no-controllers"));
        none->setContentsMargins(16, 0, 16, 0);
        m_bodyLayout->addWidget(none);
    } else {
        for (const ControllerLinks &entry : *m_entries)
            m_bodyLayout->addWidget(_entryRow(entry));
    }
}

QWidget *ParamMenu::_entryRow(const ControllerLinks &entry)
{
    const bool linked = entry.linkedSlot.has_value();
    const QString used = QString::number(entry.used);
    auto *row = new ListTile(QString(),
                             entry.global ? l10n::tr("Link to Global Controller {0}", QString::number(entry.number))
                                          : l10n::tr("Link to Controller {0}", QString::number(entry.number)),
                             linked ? l10n::tr("Linked to this parameter · active links: {0}", used)
                                    : l10n::tr("Active links: {0}", used));
    row->setObjectName(QStringLiteral("param-controller-") + entry.root);
    row->setDense(true);
    row->setSubtitleColor(roleColor(linked ? &ColorScheme::primary : &ColorScheme::tertiary));
    const bool enabled = !m_busy && (linked || entry.freeSlot);
    if (m_busy == entry.root) {
        row->setTrailing(new Spinner(20));
    } else {
        const QString tip = linked           ? l10n::tr("Range and remove link")
                            : entry.freeSlot ? l10n::tr("Link")
                                             : l10n::tr("All three links are in use");
        QPushButton *link = iconButton(QStringLiteral("param-link-") + entry.root, QStringLiteral("link"), tip);
        if (linked)
            setThemedIcon(link, QStringLiteral("link"), roleColor(&ColorScheme::primary), 20);
        link->setEnabled(enabled);
        connect(link, &QPushButton::clicked, this, [this, entry] { runDetached(_tap(entry)); });
        row->setTrailing(link);
    }
    row->setEnabled(enabled);
    connect(row, &ListTile::clicked, this, [this, entry] { runDetached(_tap(entry)); });
    return row;
}

QWidget *ParamMenu::_rangePanel(const ControllerLinks &entry)
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("param-range"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(8, 0, 16, 0);

    auto *header = new QHBoxLayout;
    QPushButton *back = iconButton(QStringLiteral("param-range-back"), QStringLiteral("arrow_back"), l10n::tr("Back"));
    connect(back, &QPushButton::clicked, this, [this] {
        m_selected.reset();
        m_range.reset();
        _render();
    });
    header->addWidget(back);
    QLabel *name = plainLabel(controllerName(entry), TextStyle{.size = 15, .weight = 600});
    header->addWidget(name, 1);
    if (m_busy == entry.root) {
        header->addWidget(new Spinner(20));
    } else {
        QPushButton *remove = variantButton(QStringLiteral("param-range-unlink"), l10n::tr("Remove link"),
                                            QStringLiteral("text"), QStringLiteral("link_off"));
        remove->setEnabled(!m_busy);
        connect(remove, &QPushButton::clicked, this, [this] { runDetached(_unlink()); });
        header->addWidget(remove);
    }
    column->addLayout(header);

    if (!m_range) {
        column->addWidget(new Spinner(24), 0, Qt::AlignHCenter);
        return panel;
    }
    column->addWidget(_rangeSlider(QStringLiteral("min"), l10n::tr("Min Value"), m_range->min));
    column->addWidget(_rangeSlider(QStringLiteral("max"), l10n::tr("Max Value"), m_range->max));
    return panel;
}

QWidget *ParamMenu::_rangeSlider(const QString &key, const QString &title, double value)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("param-range-") + key);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(8, 8, 0, 0);
    auto *line = new QHBoxLayout;
    QLabel *label = plainLabel(QString(), TextStyle{.size = 14, .weight = 600});
    label->setObjectName(QStringLiteral("param-range-") + key + QStringLiteral("-label"));
    QLabel *stands = plainLabel(QString(), TextStyle{.size = 12});
    stands->setObjectName(QStringLiteral("param-range-") + key + QStringLiteral("-param"));
    setThemedColor(stands, QPalette::WindowText, roleColor(&ColorScheme::tertiary));
    line->addWidget(label, 1);
    line->addWidget(stands);
    column->addLayout(line);

    auto *slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("param-range-") + key + QStringLiteral("-slider"));
    slider->setRange(0, 1000);
    column->addWidget(slider);

    const auto show = [this, title, label, stands](double percent) {
        label->setText(title + QStringLiteral(": ") + QString::number(percent, 'f', 1) + u'%');
        stands->setText(paramAt(m_node, percent));
    };
    const double shown = std::clamp(value, 0.0, 100.0);
    slider->setValue(int(std::lround(shown * 10)));
    show(shown);
    // While dragged only the shown value moves; the value is written once, when let go (or at
    // once for a key press or a click beside the handle).
    connect(slider, &QSlider::valueChanged, this, [this, key, slider, show](int position) {
        const double percent = position / 10.0;
        if (m_range)
            (key == QStringLiteral("min") ? m_range->min : m_range->max) = percent;
        show(percent);
        if (!slider->isSliderDown())
            runDetached(_setRange(key, percent));
    });
    connect(slider, &QSlider::sliderReleased, this,
            [this, key, slider] { runDetached(_setRange(key, slider->value() / 10.0)); });
    return box;
}
