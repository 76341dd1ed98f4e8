/*
 * Checks two rules of AppConfig that work on address strings: how a media path is resolved against
 * an API base, and which server addresses are accepted. The first runs a table of paths with their
 * expected results through resolveMediaUrl; the second puts single addresses to isAllowedBaseUrl.
 * The tests share no state and can run in any order.
 */
#include "config.h"

#include <gtest/gtest.h>

namespace {

struct MediaCase {
    std::optional<QString> path;
    std::optional<QString> expected;
};

TEST(Config, ResolveMediaUrlTable)
{
    // The /api at the end is cut off before a path is joined: /uploads/a.png lands directly under
    // the host. A missing or empty path gives no address.
    const QString base = QStringLiteral("https://shop.example.com/api");
    // clang-format off
    const MediaCase cases[] = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("https://cdn.example.com/a.png"), QStringLiteral("https://cdn.example.com/a.png")},
        {QStringLiteral("http://cdn.example.com/a.png"), QStringLiteral("http://cdn.example.com/a.png")},
        {QStringLiteral("/uploads/a.png"), QStringLiteral("https://shop.example.com/uploads/a.png")},
        {QStringLiteral("uploads/a.png"), QStringLiteral("https://shop.example.comuploads/a.png")},
        {QStringLiteral("HTTP://cdn.example.com/a.png"), QStringLiteral("https://shop.example.comHTTP://cdn.example.com/a.png")},
    };
    // clang-format on
    for (const MediaCase &c : cases) {
        EXPECT_EQ(AppConfig::resolveMediaUrl(c.path, base), c.expected)
            << c.path.value_or(QStringLiteral("<none>")).toStdString();
    }
    EXPECT_EQ(AppConfig::resolveMediaUrl(QStringLiteral("/m.png"), QStringLiteral("http://127.0.0.1:8787/api/")),
        QStringLiteral("http://127.0.0.1:8787/m.png"));
}

TEST(Config, OnlyHttpsOrLoopbackServers)
{
    // Plain http passes for loopback hosts only, and the host is compared as a whole:
    // 127.0.0.1.example.com is refused.
    EXPECT_TRUE(AppConfig::isAllowedBaseUrl(QStringLiteral("https://api.example.com/api")));
    EXPECT_TRUE(AppConfig::isAllowedBaseUrl(QStringLiteral("http://127.0.0.1:8787/api")));
    EXPECT_TRUE(AppConfig::isAllowedBaseUrl(QStringLiteral("http://localhost:8787/api")));
    EXPECT_TRUE(AppConfig::isAllowedBaseUrl(QStringLiteral("http://[::1]:8787/api")));
    EXPECT_FALSE(AppConfig::isAllowedBaseUrl(QStringLiteral("http://api.example.com/api")));
    EXPECT_FALSE(AppConfig::isAllowedBaseUrl(QStringLiteral("http://127.0.0.1.example.com/api")));
    EXPECT_FALSE(AppConfig::isAllowedBaseUrl(QStringLiteral("ftp://127.0.0.1/api")));
    // The configured address must pass the same rule.
    EXPECT_TRUE(AppConfig::isAllowedBaseUrl(AppConfig::apiBaseUrl()));
}

} // namespace
