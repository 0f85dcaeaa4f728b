#pragma once

#include <QHash>
#include <QRegularExpression>
#include <QString>

// The entries of a parameter's style text as a regular expression finds them: the reference the
// tree's own style reader is checked against, on texts of plain ASCII without line ends (where
// the expression's \s, \w and . agree with the tree's rules).
inline QHash<QString, QString> referenceStyle(const QString &style)
{
    static const QRegularExpression entry(
        QStringLiteral("(?:^|;)\\s*(\\w+):\\s*(\\[(?:\"(?:\\\\.|[^\"\\\\])*\"|[^\\]\"])*\\]|[^;]*)"));
    QHash<QString, QString> entries;
    for (auto it = entry.globalMatch(style); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        entries.insert(match.captured(1), match.captured(2).trimmed());
    }
    return entries;
}
