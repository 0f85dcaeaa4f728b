#include "ui/app_scope.h"

#include "app_state.h"
#include "services/errors.h"

#include <QVBoxLayout>

AppScope::AppScope(AppState *state, QWidget *parent) : QWidget(parent), m_state(state)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(m_state, &AppState::changed, this, &AppScope::_refresh);
}

AppScope::~AppScope()
{
    // The screens below are destroyed after this scope's members: their end must not reach them.
    for (auto it = m_screens.cbegin(); it != m_screens.cend(); ++it)
        disconnect(it.key(), &QObject::destroyed, this, nullptr);
}

AppState &AppScope::of(QWidget *screen, std::function<void()> refresh)
{
    AppScope &scope = nearest(screen);
    if (!scope.m_screens.contains(screen))
        connect(screen, &QObject::destroyed, &scope, [&scope, screen] { scope.m_screens.remove(screen); });
    scope.m_screens.insert(screen, std::move(refresh));
    return *scope.m_state;
}

AppState &AppScope::read(const QWidget *screen)
{
    return *nearest(screen).m_state;
}

AppScope &AppScope::nearest(const QWidget *screen)
{
    for (const QWidget *widget = screen; widget; widget = widget->parentWidget()) {
        if (auto *scope = qobject_cast<AppScope *>(const_cast<QWidget *>(widget)))
            return *scope;
    }
    throw StateError(QStringLiteral("No AppScope above this screen"));
}

void AppScope::_refresh()
{
    // A refresh may destroy or register other screens: walk a snapshot, skipping the gone.
    QList<QPointer<QWidget>> screens;
    for (auto it = m_screens.cbegin(); it != m_screens.cend(); ++it)
        screens.append(it.key());
    for (const QPointer<QWidget> &screen : std::as_const(screens)) {
        if (!screen)
            continue;
        const auto found = m_screens.constFind(screen.data());
        if (found != m_screens.cend()) {
            const std::function<void()> refresh = found.value();
            refresh();
        }
    }
}
