#include "l10n/translation_table.h"

#include "services/errors.h"

#include <QFile>
#include <QLoggingCategory>

// The resource initialiser of a static library must be called from outside any namespace.
static void initTranslationResource()
{
    Q_INIT_RESOURCE(l10n);
}

namespace l10n {
namespace {

Q_LOGGING_CATEGORY(lcL10n, "brevado.l10n")

[[noreturn]] void malformed(qsizetype line, const QString &what)
{
    throw FormatError(QStringLiteral("translations, line %1: %2").arg(line).arg(what));
}

QString fieldText(QStringView field, qsizetype line)
{
    try {
        return unescapeField(field);
    } catch (const FormatError &error) {
        malformed(line, error.message());
    }
}

} // namespace

QString unescapeField(QStringView field)
{
    QString text;
    text.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        if (c != QLatin1Char('\\')) {
            text.append(c);
            continue;
        }
        const QChar next = i + 1 < field.size() ? field[i + 1] : QChar();
        if (next == QLatin1Char('n'))
            text.append(QLatin1Char('\n'));
        else if (next == QLatin1Char('t'))
            text.append(QLatin1Char('\t'));
        else if (next == QLatin1Char('\\'))
            text.append(QLatin1Char('\\'));
        else
            throw FormatError(QStringLiteral("unknown escape in \"%1\"").arg(field.toString()));
        ++i;
    }
    return text;
}

TranslationTable TranslationTable::parse(const QString &text)
{
    TranslationTable table;
    bool haveHeader = false;
    const QList<QStringView> lines = QStringView(text).split(QLatin1Char('\n'));
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const qsizetype lineNumber = index + 1;
        QStringView line = lines[index];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QList<QStringView> fields = line.split(QLatin1Char('\t'));
        if (!haveHeader) {
            if (fields.size() < 2 || fields.first() != QLatin1String("key"))
                malformed(lineNumber, QStringLiteral("the header must be \"key\" and the language codes"));
            for (qsizetype i = 1; i < fields.size(); ++i)
                table.m_languages.append(fields[i].toString());
            table.m_texts.resize(table.m_languages.size());
            haveHeader = true;
            continue;
        }
        const qsizetype expectedFields = table.m_languages.size() + 1;
        if (fields.size() != expectedFields)
            malformed(lineNumber, QStringLiteral("%1 fields instead of %2").arg(fields.size()).arg(expectedFields));
        const QString key = fieldText(fields.first(), lineNumber);
        if (key.isEmpty())
            malformed(lineNumber, QStringLiteral("empty key"));
        if (table.m_rows.contains(key))
            malformed(lineNumber, QStringLiteral("repeated key \"%1\"").arg(key));
        for (qsizetype language = 0; language < table.m_languages.size(); ++language) {
            QString translated = fieldText(fields[language + 1], lineNumber);
            if (translated.isEmpty())
                malformed(lineNumber, QStringLiteral("no %1 text").arg(table.m_languages[language]));
            table.m_texts[language].append(std::move(translated));
        }
        table.m_rows.insert(key, table.m_keys.size());
        table.m_keys.append(key);
    }
    if (!haveHeader)
        malformed(lines.size(), QStringLiteral("no header"));
    return table;
}

const TranslationTable &TranslationTable::shipped()
{
    static const TranslationTable table = [] {
        initTranslationResource();
        QFile file(QStringLiteral(":/l10n/translations.tsv"));
        try {
            if (!file.open(QIODevice::ReadOnly))
                throw FormatError(QStringLiteral("the built-in translations are missing"));
            return parse(QString::fromUtf8(file.readAll()));
        } catch (const FormatError &error) {
            // Texts then show in English rather than stopping the program.
            qCCritical(lcL10n) << error.message();
            return TranslationTable();
        }
    }();
    return table;
}

const QString *TranslationTable::find(const QString &language, const QString &key) const
{
    const qsizetype column = m_languages.indexOf(language);
    if (column < 0)
        return nullptr;
    const auto row = m_rows.constFind(key);
    if (row == m_rows.cend())
        return nullptr;
    return &m_texts[column][*row];
}

} // namespace l10n
