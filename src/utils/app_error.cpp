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

bool isOutcomeUnsure(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return e.outcomeUnsure();
    } catch (...) {
        return false;
    }
}

QString errorText(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const AppError *>(&error)) {
        const QString text = withoutExceptionWord(own->text());
        return own->outcomeUnsure() ? text + QStringLiteral(" — ") + unsureOutcomeText() : text;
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
