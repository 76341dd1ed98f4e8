#pragma once

// Waiting while a page that was left has not been deleted yet.

#include "test_support.h"

#include <functional>

namespace testing_support {

// The same wait as spinUntil without deleting the widgets closed meanwhile (spinUntil deletes them after
// every round): what lands now lands on a page that has gone but still exists, as it can in the program.
bool spinKeepingClosedPages(const std::function<bool()> &done, int timeoutMs = kWaitMs);

} // namespace testing_support
