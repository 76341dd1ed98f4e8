#pragma once

#include "services/update_service.h"

#include <QCoroTask>

#include <functional>

class ApiClient;
class QWidget;

// Shows the release over the window of `context`: its version and notes and a button that opens the
// download link in the system browser. An optional release can be put off ("لاحقاً") or closed; a
// mandatory one cannot, and is shown again if anything else (a sign-out) closes it. Completes when
// the dialog has closed for good.
QCoro::Task<> showUpdateDialog(QWidget *context, AppRelease release);

// Once `window` (already shown) has drawn its first frame, asks for the latest release without
// ignoring a put-off build, and offers a newer one in the update dialog on the root page stack.
void checkForUpdateAfterFirstFrame(QWidget *window, ApiClient &api);
// Runs `then` once `window` has shown its first frame (at once when it already has).
void afterFirstFrame(QWidget *window, std::function<void()> then);
