#include "ui/play/add_block_sheets.h"

#include "app_state.h"
#include "data/sample_data.h"
#include "l10n/l10n.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_scope.h"
#include "ui/theme_text.h"
#include "ui/widgets/effect_symbol.h"
#include "ui/widgets/list_tile.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/pill_search.h"
#include "ui/widgets/plain_text.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int sheetWidth = 560;
constexpr double pedalSheetHeight = 0.8;
constexpr double iconSize = 36;

QLabel *heading()
{
    auto *title = new QLabel(l10n::tr("Add a block"));
    applyTextStyle(title, TextStyles::titleLarge.withSize(20));
    return title;
}

QScrollArea *scrolling(QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

// The pedal's catalogue under a search field; the rows follow the field.
class PedalBlockSheet : public QWidget
{
public:
    explicit PedalBlockSheet(QuintavellorUsbService *service)
        : m_service(service), m_search(new PillSearch(l10n::tr("Search blocks"))), m_rows(new QWidget)
    {
        setObjectName(QStringLiteral("add-pedal-block-sheet"));
        m_search->setObjectName(QStringLiteral("pedal-block-search"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 24, 16, 16);
        column->setSpacing(12);
        column->addWidget(heading());
        column->addWidget(m_search);
        auto *rows = new QVBoxLayout(m_rows);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        column->addWidget(scrolling(m_rows), 1);
        connect(m_search, &QLineEdit::textChanged, this, [this] { _list(); });
        _list();
    }

    // Keeps the sheet at its share of `host`'s height, the room the sheet opens in.
    void followHeightOf(QWidget *host)
    {
        m_host = host;
        host->installEventFilter(this);
        setFixedHeight(int(pedalSheetHeight * host->height()));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_host && event->type() == QEvent::Resize)
            setFixedHeight(int(pedalSheetHeight * m_host->height()));
        return QWidget::eventFilter(watched, event);
    }

private:
    void _list()
    {
        QLayout *rows = m_rows->layout();
        while (QLayoutItem *item = rows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const QList<BlockCatalogueEntry> catalogue =
            m_service ? m_service->blockCatalogue() : QList<BlockCatalogueEntry>();
        const QList<BlockCatalogueEntry> shown = matchingBlocks(catalogue, m_search->text());
        if (shown.isEmpty()) {
            auto *none = new QLabel(catalogue.isEmpty() ? l10n::tr("Every block of the pedal is already in the chain.")
                                                        : l10n::tr("No matching blocks"));
            none->setObjectName(QStringLiteral("add-pedal-block-empty"));
            none->setWordWrap(true);
            none->setAlignment(Qt::AlignCenter);
            setTextColor(none, TextColor::muted);
            rows->addWidget(none);
        }
        for (const BlockCatalogueEntry &entry : shown)
            rows->addWidget(_row(entry));
        static_cast<QVBoxLayout *>(rows)->addStretch();
    }

    ListTile *_row(const BlockCatalogueEntry &entry)
    {
        const bool available = !entry.available.isEmpty();
        const QString first = available ? entry.available.first() : entry.ids.value(0);
        const QString subtitle = l10n::tr("Available instances: {0}/{1}", QString::number(entry.available.size()),
                                          QString::number(entry.ids.size()));
        auto *row = new ListTile(QString(), entry.name, subtitle);
        row->setObjectName(QStringLiteral("add-") + first);
        row->setLeading(new EffectIcon(effectSymbolFor(entry.ids.value(0), entry.name), iconSize, available, true));
        row->setContent(QString(), entry.name, subtitle,
                        available ? QStringLiteral("add_circle_outline") : QStringLiteral("check_circle_outline"),
                        false);
        row->setEnabled(available);
        const SpareBlock chosen{entry.category, first, entry.name};
        connect(row, &ListTile::clicked, this, [this, chosen] {
            AppScope::read(this).addPedalBlock(chosen);
            if (ModalLayer *layer = ModalLayer::of(this))
                layer->done(chosen.id);
        });
        return row;
    }

    QPointer<QuintavellorUsbService> m_service;
    QPointer<QWidget> m_host;
    PillSearch *m_search;
    QWidget *m_rows;
};

} // namespace

QList<BlockCatalogueEntry> matchingBlocks(const QList<BlockCatalogueEntry> &catalogue, const QString &query)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList words = query.toLower().trimmed().split(blanks);
    QList<BlockCatalogueEntry> found;
    for (const BlockCatalogueEntry &entry : catalogue) {
        QStringList parts{entry.name, entry.category};
        for (const QString &id : entry.ids)
            parts.append(id.section(u'\\', -1));
        const QString text = parts.join(u' ').toLower();
        if (std::all_of(words.cbegin(), words.cend(), [&text](const QString &word) { return text.contains(word); }))
            found.append(entry);
    }
    return found;
}

ModalLayer *showAddBlock(QWidget *context)
{
    AppState &state = AppScope::read(context);
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("add-block-sheet"));
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(16, 24, 16, 16);
    column->setSpacing(8);
    column->addWidget(heading());
    const AddableBlocks blocks = addableBlocks();
    for (const auto &[title, block] : blocks) {
        auto *row = new ListTile(QString(), title, block.description);
        row->setObjectName(QStringLiteral("add-block-") + title);
        row->setLeading(new EffectIcon(effectSymbolFor(block.nodePath, block.name), iconSize, true, true));
        row->setContent(QString(), title, block.description, QStringLiteral("add"), false);
        QObject::connect(row, &ListTile::clicked, row, [&state, row, chosen = block] {
            state.addBlock(chosen);
            if (ModalLayer *layer = ModalLayer::of(row))
                layer->done(chosen.name);
        });
        column->addWidget(row);
    }
    return ModalHost::of(context).open(
        sheet,
        {.placement = ModalPlacement::bottom, .maxWidth = sheetWidth, .objectName = QStringLiteral("add-block-layer")});
}

ModalLayer *showAddPedalBlock(QWidget *context)
{
    QuintavellorUsbService *service = AppScope::read(context).session->pedal();
    auto *sheet = new PedalBlockSheet(service);
    ModalHost &host = ModalHost::of(context);
    sheet->followHeightOf(&host);
    return host.open(sheet, {.placement = ModalPlacement::bottom,
                             .maxWidth = sheetWidth,
                             .objectName = QStringLiteral("add-pedal-block-layer")});
}
