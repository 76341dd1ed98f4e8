#pragma once

// One write made through its real screen while its answer is lost, and then made again: what the page
// says each time, and what the server holds. The answer is lost two ways: after the server's 2xx status
// (the body stops, the client gives up), and before any status (the server makes the write and is slow
// to answer, and the client gives up first). Either way the write is recorded once and the page says what became of it;
// made again after it was taken back, the write is made again — never swallowed by a key kept for the first one and
// reported as done.

#include "data/api_client.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "utils/app_error.h"

#include <gtest/gtest.h>

#include <functional>

namespace testing_support {

enum class LostAnswer {
    // The 2xx status came, then the body stopped: the server took the write.
    afterStatus,
    // The client gave up before any status came; the server had made the write. Whether it took the
    // write is not known here.
    beforeStatus,
};

inline const char *nameOf(LostAnswer lost)
{
    return lost == LostAnswer::afterStatus ? "after the status" : "before any status";
}

// A write as one screen makes it.
struct ScreenWrite {
    // The route pattern of the write, for the fault.
    QString path;
    // Makes the write through the screen and gives what the page said of it (its bar, or the sheet's
    // message), once the write has ended.
    std::function<QString()> make;
    // How many of it the server holds now.
    std::function<int()> held;
    // Takes it back on the server (a close, a checkout, a delete), as the staff would from elsewhere.
    std::function<void()> takeBack;
    // What the page says of a write it made ("" when it says nothing and only shows it).
    QString success;
    // What it says when the answer was lost after the status (the server took the write).
    QString unread = unreadOutcomeText();
};

// Makes the write with its answer lost, takes it back, and makes it again until the server holds it
// again, checking what the page says at each step.
inline void makeAgainAfterALostAnswer(
    StandinProcess &standin, ApiClient &api, LostAnswer lost, const ScreenWrite &write)
{
    SCOPED_TRACE(nameOf(lost));
    const int before = write.held();
    // The client's limit for a write, made short, runs out first either way.
    api.setTimeouts(15000, 600, 120000);
    if (lost == LostAnswer::afterStatus)
        standin.injectFault({ .method = "POST", .path = write.path, .stallAfterBytes = 1, .stallMs = 4000 });
    else
        standin.injectFault({ .method = "POST", .path = write.path, .replyDelayMs = 1500 });
    const QString first = write.make();
    api.setTimeouts(15000, 30000, 120000);
    if (lost == LostAnswer::beforeStatus)
        EXPECT_TRUE(first.contains(unsureOutcomeText())) << first.toStdString();
    else
        EXPECT_EQ(first, write.unread);
    // The server holds the write once.
    ASSERT_EQ(write.held(), before + 1);

    write.takeBack();
    ASSERT_EQ(write.held(), before);
    const QString second = write.make();
    if (lost == LostAnswer::beforeStatus) {
        // The key kept for the first write goes with the second: the server answers with its first reply,
        // which is said as such and never as a write made now. Said, the key has gone.
        EXPECT_EQ(second, replayedOutcomeText());
        EXPECT_EQ(write.held(), before);
        const QString third = write.make();
        EXPECT_EQ(third, write.success);
    } else {
        EXPECT_EQ(second, write.success);
    }
    EXPECT_EQ(write.held(), before + 1);
}

} // namespace testing_support
