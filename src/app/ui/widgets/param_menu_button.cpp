#include "ui/widgets/param_menu_button.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_frame.h"
#include "ui/app_scope.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/themed_icon.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace {

constexpr int dividerGap = 6;

} // namespace

QCoro::Task<> openParamMenu(QPointer<QWidget> context, QPointer<QuintavellorUsbService> service, ZarvoNode node,
                            ParamMenuCallback onSet)
{
    try {
        if (context && service)
            co_await showParamMenu(context, service, std::move(node), std::move(onSet));
    } catch (...) {
        // The menu reports its own failures; nothing is left to do once it has closed.
    }
}

bool hasParamMenu(const ZarvoNode &node)
{
    const std::optional<Json> fallback = node.wireDefault();
    const Json *link = json::member(node.meta(), "link");
    return (fallback && !fallback->is_null()) || (link && link->is_boolean() && link->get<bool>());
}

ParamMenuButton::ParamMenuButton(QuintavellorUsbService *service, QString path, std::optional<ZarvoNode> node,
                                 ParamMenuCallback onSet, bool divider, bool compact, QWidget *parent)
    : QWidget(parent),
      m_service(service),
      m_path(std::move(path)),
      m_onSet(std::move(onSet)),
      m_divider(divider),
      m_button(iconButton(QStringLiteral("param-menu-button-") + m_path, QStringLiteral("more_vert"),
                          l10n::tr("Default value and controllers"), compact ? 18 : 24))
{
    setObjectName(QStringLiteral("param-menu-") + m_path);
    setThemedIcon(m_button, QStringLiteral("more_vert"), roleColor(&ColorScheme::onSurface), compact ? 18 : 24);
    if (compact)
        m_button->setStyleSheet(QStringLiteral("padding: 2px; min-width: 18px; min-height: 18px;"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(divider ? dividerGap + 1 : 0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    connect(m_button, &QPushButton::clicked, this, &ParamMenuButton::_open);
    if (!node && service) {
        if (const ZarvoNode *found = service->_tree.node(m_path))
            node = *found;
    }
    setNode(std::move(node));
}

void ParamMenuButton::setNode(std::optional<ZarvoNode> node)
{
    if (node && !hasParamMenu(*node))
        node.reset();
    m_node = std::move(node);
    // Only having a node or not changes the size; a newer node of the same parameter moves nothing.
    if (m_button->isHidden() != m_node.has_value())
        return;
    m_button->setVisible(m_node.has_value());
    updateGeometry();
    update();
}

QSize ParamMenuButton::sizeHint() const
{
    if (!m_node)
        return {0, 0};
    const QSize button = m_button->sizeHint();
    return {button.width() + (m_divider ? dividerGap + 1 : 0), button.height()};
}

void ParamMenuButton::paintEvent(QPaintEvent *)
{
    if (!m_node || !m_divider)
        return;
    QPainter painter(this);
    painter.fillRect(QRectF(0, height() * 0.2, 1, height() * 0.6), argb(themeOf(this).colors.outline));
}

void ParamMenuButton::_open()
{
    if (!m_node)
        return;
    ParamMenuCallback onSet = m_onSet;
    if (!onSet) {
        QPointer<ParamMenuButton> self(this);
        const QString path = m_path;
        onSet = [self, path](const Json &value) {
            if (self)
                AppScope::read(self).setNode(path, value);
        };
    }
    openParamMenu(this, m_service, *m_node, std::move(onSet));
}
