#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The failures raised inside the logic. Each carries a text ready to show (already passed
// through l10n::tr where the text is a user text); the edges turn them into messages.
class AppError : public std::exception
{
public:
    explicit AppError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) { }
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Damaged input: a reply, a file, a document that does not have the expected form.
class FormatError : public AppError
{
public:
    using AppError::AppError;
};

// An operation that is not possible in the current state (closed link, missing snapshot...).
class StateError : public AppError
{
public:
    using AppError::AppError;
};

// A value the caller passed is not acceptable.
class ArgumentError : public AppError
{
public:
    using AppError::AppError;
};

// No answer in time.
class TimeoutError : public AppError
{
public:
    using AppError::AppError;
};

// The text of any exception, for the edges that turn failures into messages.
QString errorText(const std::exception &error);
QString errorText(std::exception_ptr error);
// The text of a failure with its kind in front, as some screens show it: "Bad state: " before a
// StateError's message, "Invalid argument(s): " before an ArgumentError's, "FormatException: "
// before a FormatError's; any other failure's text as it is.
QString errorTextWithKind(std::exception_ptr error);
// `text` without `prefix` when it begins with it.
QString withoutPrefix(const QString &text, const QString &prefix);
// `text` without the first occurrence of `part`, wherever it stands.
QString withoutFirst(const QString &text, const QString &part);
