#pragma once

// The window's message bar, read so that a message never leaves before the test has seen it. A bar
// that goes by itself after a while can be gone by the time a busy machine lets the test look, so
// a test holds the bar (each message then stays until the test lets it go, and the ones queued
// behind it wait), and reads it through these waits.

#include <QString>

#include <gtest/gtest.h>

#include <functional>

class RootNavigator;

namespace testing_support {

// Each message of the bar stays until the test lets it go.
void holdSnackBars(RootNavigator &navigator);
// Lets the shown message and every queued one go; returns once the bar is empty.
void clearSnackBars(RootNavigator &navigator);
// Lets the shown message go; the next queued one, if any, takes its place and stays like it.
void dismissSnackBar(RootNavigator &navigator);
// Waits until the bar shows a message and gives it (it stays shown); empty when none comes in time.
QString nextSnackBar(RootNavigator &navigator);
// Clears the bar, runs `action` and gives the first message it shows (which stays shown).
QString snackBarAfter(RootNavigator &navigator, const std::function<void()> &action);
// Waits until the bar shows `text` (or a message starting with it, with `prefix`). The message
// stays shown.
::testing::AssertionResult showsSnackBar(RootNavigator &navigator, const QString &text, bool prefix = false);
// Waits until the bar shows `text`, then lets it go, so the next check reads the next message.
::testing::AssertionResult takeSnackBar(RootNavigator &navigator, const QString &text, bool prefix = false);

} // namespace testing_support
