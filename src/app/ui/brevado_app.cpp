#include "ui/brevado_app.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "services/app_appearance.h"
#include "ui/app_frame.h"
#include "ui/app_scope.h"
#include "ui/shell.h"

#include <QVBoxLayout>

BrevadoApp::BrevadoApp(DeviceManager *manager, Clock *clock, QWidget *parent)
    : QWidget(parent),
      m_manager(manager),
      m_state(new AppState(manager, clock, this)),
      m_scope(new AppScope(m_state, this)),
      m_frame(new AppFrame(m_scope))
{
    setWindowTitle(QStringLiteral("Brevado"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scope);
    m_scope->layout()->addWidget(m_frame);

    for (ObservableBase *value : std::initializer_list<ObservableBase *>{
             &m_state->themeMode(), &Language::choice(), &AppAppearance::style(), &AppAppearance::reducedMotion()})
        connect(value, &ObservableBase::changed, this, &BrevadoApp::rebuildFrame);
    rebuildFrame();
    m_shell = new Shell(clock, m_frame);
    m_frame->layout()->addWidget(m_shell);
}

BrevadoApp::~BrevadoApp()
{
    m_state->dispose();
}

void BrevadoApp::rebuildFrame()
{
    const QString style = AppAppearance::style().value();
    m_frame->rebuild(AppFrame::Settings{.light = buildTheme(Brightness::light, style),
                                        .dark = buildTheme(Brightness::dark, style),
                                        .mode = m_state->themeMode().value(),
                                        .locale = QLocale(Language::current()),
                                        .reducedMotion = AppAppearance::reducedMotion().value()});
}
