#include "l10n/qt_translations.h"

#include "l10n/l10n.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

QtTranslations::QtTranslations(QObject *parent) : QObject(parent)
{
    connect(&Language::choice(), &ObservableBase::changed, this, &QtTranslations::apply);
    apply();
}

QtTranslations::~QtTranslations()
{
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
}

void QtTranslations::apply()
{
    const QString code = Language::current();
    QLocale::setDefault(QLocale(code));
    if (code == m_installed)
        return;
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
        m_translator.reset();
        m_installed.clear();
    }
    if (code == QLatin1String("en"))
        return;
    auto translator = std::make_unique<QTranslator>();
    // Without the catalogue Qt's texts stay in English.
    if (!translator->load(QStringLiteral("qtbase_") + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(translator.get());
    m_translator = std::move(translator);
    m_installed = code;
}
