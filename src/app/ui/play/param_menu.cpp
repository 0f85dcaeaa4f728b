#include "ui/play/param_menu.h"

#include "l10n/l10n.h"
#include "services/json.h"
#include "ui/theme_text.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/list_tile.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/param_menu_button.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString defaultKey = QStringLiteral("default");

// The row that sets the parameter back to its default: a restore icon, the title and the value.
ListTile *defaultRow(const ZarvoNode &node)
{
    auto *row = new ListTile(QStringLiteral("restore"), l10n::tr("Set default value"), defaultValueText(node));
    row->setObjectName(QStringLiteral("param-menu-default"));
    QObject::connect(row, &ListTile::clicked, row, [row] {
        if (ModalLayer *layer = ModalLayer::of(row))
            layer->done(defaultKey);
    });
    return row;
}

} // namespace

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

QCoro::Task<> showParamMenu(QWidget *context, QuintavellorUsbService *, ZarvoNode node, ParamMenuCallback onSet)
{
    const std::optional<Json> wireDefault = node.wireDefault();
    const bool hasDefault = wireDefault && !wireDefault->is_null();
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    if (hasDefault)
        column->addWidget(defaultRow(node));
    if (const Json *link = json::member(node.meta(), "link"); link && link->is_boolean() && link->get<bool>())
        column->addWidget(wrappedLabel(l10n::tr("Source and learn of each controller are in the MIDI panel."),
                                       TextStyles::bodySmall.withSize(12), TextColor::muted));
    DialogOptions dialog{.title = node.name(),
                         .body = body,
                         .actions = {{QStringLiteral("close"), l10n::tr("Close")}},
                         .width = 360,
                         .objectName = QStringLiteral("param-menu")};
    const QString chosen = co_await showDialog(context, std::move(dialog));
    if (chosen == defaultKey && hasDefault && onSet)
        onSet(*wireDefault);
}
