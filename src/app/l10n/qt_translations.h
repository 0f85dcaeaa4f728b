#pragma once

#include <QObject>
#include <QString>
#include <QTranslator>
#include <memory>

// Keeps Qt's own texts (standard buttons, file dialogs, context menus) and the default locale in
// the current language: installs Qt's catalogue for it (qtbase_<code>.qm from Qt's translations
// folder) now and on every change of Language::choice(). English needs no catalogue.
class QtTranslations : public QObject
{
    Q_OBJECT
public:
    explicit QtTranslations(QObject *parent = nullptr);
    ~QtTranslations() override;

    // The language whose Qt catalogue is installed, or nothing.
    QString installedLanguage() const { return m_installed; }

private:
    void apply();

    std::unique_ptr<QTranslator> m_translator;
    QString m_installed;
};
