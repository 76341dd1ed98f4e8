#include "utils/app_error.h"

namespace {

// Some of the server's messages begin with the word of the language it is written in; staff read the
// message alone.
QString withoutExceptionWord(QString text)
{
    if (text.startsWith(QLatin1String("Exception: ")))
        text.remove(0, 11);
    return text;
}

} // namespace

QString unsureOutcomeText()
{
    return QStringLiteral("ربما سجّل الخادم العملية، فتحقّق منها قبل إرسالها مرة أخرى");
}

QString unreadOutcomeText()
{
    return QStringLiteral("سجّل الخادم العملية، لكن ردّه لم يصل كاملاً");
}

QString replayedOutcomeText()
{
    return QStringLiteral("سبق أن سجّل الخادم هذه العملية، ولم يُنفَّذ شيء جديد");
}

WriteOutcome writeOutcomeOf(std::exception_ptr error)
{
    if (!error)
        return WriteOutcome::none;
    try {
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return e.outcome();
    } catch (...) {
        return WriteOutcome::none;
    }
}

bool isOutcomeUnsure(std::exception_ptr error)
{
    return writeOutcomeOf(error) == WriteOutcome::unsure;
}

bool reloadAfter(std::exception_ptr error)
{
    return writeOutcomeOf(error) != WriteOutcome::none;
}

bool serverHolds(std::exception_ptr error)
{
    const WriteOutcome outcome = writeOutcomeOf(error);
    return outcome == WriteOutcome::unread || outcome == WriteOutcome::replayed;
}

QString errorText(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const AppError *>(&error)) {
        switch (own->outcome()) {
        case WriteOutcome::unsure:
            return withoutExceptionWord(own->text()) + QStringLiteral(" — ") + unsureOutcomeText();
        case WriteOutcome::unread:
            return unreadOutcomeText();
        case WriteOutcome::replayed:
            return replayedOutcomeText();
        case WriteOutcome::none:
            break;
        }
        return withoutExceptionWord(own->text());
    }
    return withoutExceptionWord(QString::fromUtf8(error.what()));
}

QString errorText(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("خطأ غير معروف");
    }
}

QString errorCause(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return withoutExceptionWord(e.text());
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("خطأ غير معروف");
    }
}

FailureWords failedTo(const QString &name)
{
    return FailureWords(QStringLiteral("فشل ") + name + QStringLiteral(": "), name);
}

FailureWords couldNot(const QString &name)
{
    return FailureWords(QStringLiteral("تعذّر ") + name + QStringLiteral(": "), name);
}

FailureWords causeAlone()
{
    return FailureWords(QString());
}

QString failureText(std::exception_ptr error, const FailureWords &words)
{
    // Only a write the server never took failed; one it holds, or may hold, is said as what it is. A
    // write whose outcome is not known keeps the name of what was written, as its failure would have;
    // one the server holds is said as done.
    switch (writeOutcomeOf(error)) {
    case WriteOutcome::unsure:
        return words.name.isEmpty() ? errorText(error) : words.name + QStringLiteral(": ") + errorText(error);
    case WriteOutcome::unread:
    case WriteOutcome::replayed:
        return errorText(error);
    case WriteOutcome::none:
        break;
    }
    if (words.refusedAlone)
        return words.refused;
    return words.refused + errorText(error);
}
