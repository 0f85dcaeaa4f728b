#include "ui/shell_pages.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/devices/devices_page.h"
#include "ui/presets/preset_file_actions.h"
#include "ui/presets/presets_page.h"
#include "ui/presets/save_slot_dialog.h"
#include "ui/play/play_page.h"
#include "ui/play/stage_page.h"
#include "ui/settings/pedal_settings_page.h"
#include "ui/settings/settings_cards.h"
#include "ui/settings/settings_page.h"
#include "ui/library/library_page.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace shell_pages {

QList<NavigationDestination> destinations()
{
    return {
        {QStringLiteral("graphic_eq"), l10n::tr("Play")},       {QStringLiteral("queue_music"), l10n::tr("Presets")},
        {QStringLiteral("library_music"), l10n::tr("Library")}, {QStringLiteral("cable"), l10n::tr("Devices")},
        {QStringLiteral("settings"), l10n::tr("Settings")},     {QStringLiteral("grid_view"), l10n::tr("Stage")},
    };
}

namespace {

// Scroll areas and cards by object name and their rank among the same names.
template<typename T>
QHash<QString, T *> keyed(QWidget *root)
{
    QHash<QString, T *> byKey;
    QHash<QString, int> ranks;
    for (T *widget : root->findChildren<T *>()) {
        const QString name = widget->objectName();
        byKey.insert(name + QLatin1Char('#') + QString::number(ranks[name]++), widget);
    }
    return byKey;
}

// Scrolls `bar` to `value`, now or once content that arrives later makes room for it, unless the
// user moves the bar first.
void scrollWhenReachable(QScrollBar *bar, int value)
{
    bar->setValue(value);
    if (bar->value() == value)
        return;
    auto waiting = std::make_shared<QList<QMetaObject::Connection>>();
    const auto stop = [waiting] {
        for (const QMetaObject::Connection &connection : *waiting)
            QObject::disconnect(connection);
    };
    waiting->append(QObject::connect(bar, &QScrollBar::rangeChanged, bar, [bar, value, stop](int, int maximum) {
        if (maximum < value)
            return;
        stop();
        bar->setValue(value);
    }));
    waiting->append(QObject::connect(bar, &QScrollBar::actionTriggered, bar, stop));
}

// Opens the cards that were open in `from` and, once `to` is laid out, scrolls it as `from` was.
void carryView(QWidget *from, QWidget *to)
{
    const QHash<QString, CollapsibleCard *> cards = keyed<CollapsibleCard>(to);
    for (const auto &[key, card] : keyed<CollapsibleCard>(from).asKeyValueRange())
        if (CollapsibleCard *fresh = cards.value(key))
            fresh->setOpen(card->isOpen());
    QHash<QString, QPoint> scrolled;
    for (const auto &[key, area] : keyed<QAbstractScrollArea>(from).asKeyValueRange())
        scrolled.insert(key, {area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()});
    QTimer::singleShot(0, to, [to, scrolled] {
        for (const auto &[key, area] : keyed<QAbstractScrollArea>(to).asKeyValueRange())
            if (scrolled.contains(key)) {
                scrollWhenReachable(area->horizontalScrollBar(), scrolled.value(key).x());
                scrollWhenReachable(area->verticalScrollBar(), scrolled.value(key).y());
            }
    });
}

QWidget *makeSettings(AppState &state, QWidget *replacing)
{
    // The one place that chooses between the real pedal's settings and the demo's. The frame
    // asks again for a new page when the session's service changes.
    if (auto pedal =
            state.session ? std::dynamic_pointer_cast<QuintavellorUsbService>(state.session->service) : nullptr)
        return new PedalSettingsPage(pedal, state.session);
    if (auto *former = qobject_cast<SettingsPage *>(replacing))
        return new SettingsPage(former->selected(), former->pushedSection());
    return new SettingsPage;
}

QWidget *makePage(int page, const Context &context, AppState &state, QWidget *replacing)
{
    // Each page is put into the frame here and nowhere else, taking from `context` and `state`
    // what it needs. The frame owns the page it gets and deletes it when it leaves the page.
    switch (page) {
    case play: // the frame shields it from the pointer while nothing can be edited
        return new PlayPage;
    case presets:
        return new PresetsPage([go = context.go] {
            if (go)
                go(play);
        });
    case library:
        return new LibraryPage;
    case devices:
        return new DevicesPage;
    case settings:
        return makeSettings(state, replacing);
    case stage:
        return new StagePage([go = context.go] { go(play); }, context.openCommands);
    default:
        return new QWidget;
    }
}

} // namespace

QWidget *make(int page, const Context &context, AppState &state, QWidget *replacing)
{
    QWidget *made = makePage(page, context, state, replacing);
    if (replacing)
        carryView(replacing, made);
    return made;
}

QCoro::Task<std::optional<std::pair<QString, qint64>>> chooseSaveSlot(QPointer<QWidget> context, DeviceInfo device,
                                                                      QStringList slotNames, QString loadedName)
{
    if (!context)
        co_return std::nullopt;
    SaveSlotRequest request{.device = std::move(device), .slotNames = std::move(slotNames), .currentName = loadedName};
    const std::optional<SaveSlotChoice> choice = co_await showSaveSlotDialog(context, std::move(request));
    if (!choice)
        co_return std::nullopt;
    co_return std::pair{choice->name, choice->slot};
}

QCoro::Task<> savePresetFile(QPointer<QWidget> context, std::shared_ptr<QuintavellorUsbService> service)
{
    co_await ::savePresetFile(context, std::move(service));
}

} // namespace shell_pages
