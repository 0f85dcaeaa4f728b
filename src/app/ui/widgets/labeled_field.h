#pragma once

#include <QWidget>
#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;

// A text field with its label above it, buttons at its end when given, and under it either its
// error (in the error colour, the field outlined in it) or its helper text.
//     auto *name = new LabeledField(l10n::tr("Network name"));
//     name->setError(l10n::tr("Enter a name"));
class LabeledField : public QWidget
{
    Q_OBJECT
public:
    explicit LabeledField(const QString &label, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QString label() const;
    void setLabel(const QString &label);
    // Shown under the field while there is no error.
    void setHelper(const QString &text);
    std::optional<QString> error() const { return m_error; }
    void setError(const std::optional<QString> &error);
    // Puts `button` after the field, on its row.
    void addTrailing(QWidget *button);

private:
    void showUnder();

    QLabel *m_label;
    QLineEdit *m_field;
    QHBoxLayout *m_row;
    QLabel *m_under;
    QString m_helper;
    std::optional<QString> m_error;
};
