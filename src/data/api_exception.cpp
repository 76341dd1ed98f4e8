#include "data/api_exception.h"

bool isNetworkError(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const NetworkException &) {
        return true;
    } catch (...) {
        return false;
    }
}
