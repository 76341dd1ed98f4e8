#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// Opening a link outside the program (the system browser), behind a small interface so tests can
// see what would have been opened without starting a browser.
class LinkOpener
{
public:
    virtual ~LinkOpener() = default;
    // Hands `url` to the system; true when the system took it.
    virtual bool openUrl(const QUrl &url) = 0;

    // The opener in use: the desktop's, unless a test installed another.
    static LinkOpener &current();
    // Makes `opener` the one in use (none: back to the desktop's); gives the previous one.
    static LinkOpener *install(LinkOpener *opener);
};

// QDesktopServices::openUrl.
class DesktopLinkOpener final : public LinkOpener
{
public:
    bool openUrl(const QUrl &url) override;
};

// Records every link and answers `succeeds`; for tests. Installs itself while it lives.
class FakeLinkOpener final : public LinkOpener
{
public:
    FakeLinkOpener() { m_previous = LinkOpener::install(this); }
    ~FakeLinkOpener() override { LinkOpener::install(m_previous); }
    FakeLinkOpener(const FakeLinkOpener &) = delete;
    FakeLinkOpener &operator=(const FakeLinkOpener &) = delete;

    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return succeeds;
    }

    QList<QUrl> opened;
    bool succeeds = true;

private:
    LinkOpener *m_previous = nullptr;
};

enum class LinkOpenResult {
    opened,
    refused, // not an http(s) address: never handed to the system
    failed, // the system could not open it
};

// Opens an outside link from the server or the user. Only absolute http and https addresses with a
// host are handed to the system: another scheme (file:, javascript:, a custom handler) could run
// something on the machine.
LinkOpenResult openExternalLink(const QString &address);

// The message for a refused link.
QString refusedLinkText();
