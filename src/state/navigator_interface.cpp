/*
 * Creates the one root navigator key on the first call and returns it thereafter.
 */
#include "state/navigator_interface.h"

RootNavigatorKey &rootNavigatorKey()
{
    static RootNavigatorKey key;
    return key;
}
