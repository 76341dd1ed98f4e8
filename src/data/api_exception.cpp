/*
 * Sorts a failed server call by its exception type or its HTTP status.
 */
#include "data/api_exception.h"

bool isNetworkError(std::exception_ptr error)
{
    if (!error)
        return false;
    // The type behind an exception_ptr can be tested only by rethrowing it.
    try {
        std::rethrow_exception(error);
    } catch (const NetworkException &) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isRefusalStatus(int status)
{
    return status >= 400 && status < 500 && status != 401 && status != 408 && status != 429;
}
