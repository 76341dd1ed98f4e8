#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Base of the program's own errors. text() is the form put into sentences ("فشل: " + text()).
class AppError : public std::exception
{
public:
    explicit AppError(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) { }
    const char *what() const noexcept override { return m_utf8.constData(); }
    const QString &text() const { return m_text; }
    // What the debug log adds to the text (the HTTP layer's own words, a parser's complaint).
    virtual QString logDetail() const { return {}; }
    // Set on the failure of a write whose answer did not come or could not be read: the server may
    // have recorded it all the same.
    void markOutcomeUnsure() { m_outcomeUnsure = true; }
    bool outcomeUnsure() const { return m_outcomeUnsure; }

private:
    QString m_text;
    QByteArray m_utf8;
    bool m_outcomeUnsure = false;
};

// What every form says of a write whose outcome is not known, after the failure's own words.
QString unsureOutcomeText();
// True for the failure of a write whose outcome is not known (markOutcomeUnsure).
bool isOutcomeUnsure(std::exception_ptr error);

// The text form of any error, for "فشل: " + errorText(e) and for status lines, without the leading
// "Exception: " some server messages carry; a write whose outcome is not known says so after it.
QString errorText(const std::exception &error);
QString errorText(std::exception_ptr error);
