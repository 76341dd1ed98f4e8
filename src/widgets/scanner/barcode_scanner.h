#pragma once

#include "utils/clock.h"
#include "widgets/page_task.h"
#include "widgets/scanner/camera_frame_source.h"

#include <QCoroTask>
#include <QDateTime>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class BarcodeDetector;
class IconTextButton;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;

// The answer of the opening screen to one scanned code.
struct ScanFeedback {
    bool ok = false;
    QString message;
    // The item's display name for the running list; none keeps the scan out of the list.
    std::optional<QString> label;
};

// Where the scanner's camera and time come from. The camera is the device setting the caller passes
// ("back" or "front"); after a switch, `storeCamera` is called with the new choice so the next
// scanner opens with it.
struct ScannerSetup {
    QString camera = QStringLiteral("back");
    std::function<void(const QString &)> storeCamera;
    // Makes the frame source; unset: the system's cameras.
    std::function<std::unique_ptr<CameraFrameSource>()> makeCamera;
    // Unset: the system clock.
    Clock *clock = nullptr;
};

class AppState;
// The program's scanner: the user's chosen camera, and a switch of camera kept for the next time.
ScannerSetup scannerSetupFor(AppState &state);

// The camera barcode scanner page. Without `onScan` it reads one code and closes with it; with
// `onScan` it hands every code to the opening screen, shows its answer and keeps a running list.
class BarcodeScannerScreen : public QWidget
{
    Q_OBJECT

public:
    using OnScan = std::function<QCoro::Task<ScanFeedback>(QString)>;
    using OnQuickSale = std::function<QCoro::Task<std::optional<QString>>()>;

    BarcodeScannerScreen(QString title, OnScan onScan, OnScan onDecrement, OnQuickSale onQuickSale, ScannerSetup setup,
        QWidget *parent = nullptr);
    ~BarcodeScannerScreen() override;

    // The rectangle drawn as the scan window in a body of `size`.
    static QRectF scanWindow(QSizeF size);

    bool continuous() const { return bool(m_onScan); }
    CameraFacing facing() const { return m_facing; }
    int accepted() const { return m_accepted; }
    // The running list, newest first: (label, count).
    QList<std::pair<QString, int>> runningList() const;
    std::optional<QString> feedback() const { return m_feedback; }
    bool feedbackOk() const { return m_feedbackOk; }
    BarcodeDetector *detector() const { return m_detector; }

    // The plus and minus of a row, and the quick sale, as their buttons run them.
    PageTask<> adjustQuantity(QString code, int step);
    PageTask<> runQuickSale();

private:
    struct ScanItem {
        QString label;
        int count = 0;
    };

    void buildPage(const QString &title);
    QWidget *buildAppBar(const QString &title);
    QWidget *buildHint(QWidget *parent);
    // The running session's pieces: the last scan's banner, and the list of codes with its buttons.
    QWidget *buildBanner(QWidget *parent);
    QWidget *buildRunningPanel(QWidget *parent);
    QWidget *buildRunningList(QWidget *parent);
    void onDetect(const QStringList &codes);
    PageTask<> applyScan(QString code);
    PageTask<> switchCamera();
    void showBanner(const QString &text, bool ok);
    void close(const QVariant &result);
    void refresh();
    void rebuildList();

    OnScan m_onScan;
    OnScan m_onDecrement;
    OnQuickSale m_onQuickSale;
    ScannerSetup m_setup;
    Clock *m_clock;

    std::unique_ptr<CameraFrameSource> m_camera;
    BarcodeDetector *m_detector;
    CameraFacing m_facing;
    bool m_popped = false;
    std::optional<QString> m_lastCode;
    int m_repeat = 0;
    QMap<QString, QDateTime> m_lastSeen;
    std::optional<QString> m_feedback;
    bool m_feedbackOk = true;
    QTimer *m_bannerTimer;
    int m_accepted = 0;
    QList<std::pair<QString, ScanItem>> m_summary; // in the order codes entered it
    bool m_stepping = false;
    bool m_selling = false;

    QWidget *m_preview;
    QLabel *m_noCamera;
    QToolButton *m_torchButton;
    QToolButton *m_switchButton;
    QLabel *m_hint;
    QWidget *m_bannerHolder = nullptr;
    QLabel *m_bannerIcon = nullptr;
    QLabel *m_bannerText = nullptr;
    QWidget *m_banner = nullptr;
    QWidget *m_listBox = nullptr;
    QLabel *m_listHeading = nullptr;
    QVBoxLayout *m_rows = nullptr;
    IconTextButton *m_doneButton = nullptr;
    IconTextButton *m_quickSaleButton = nullptr;
};

// Opens the scanner for one code: the code read (trimmed, never empty), or none when the user
// leaves. `title` defaults to "مسح باركود".
QCoro::Task<std::optional<QString>> scanBarcode(QString title = {}, ScannerSetup setup = {});
// Opens the scanner in continuous mode; completes when the page is closed.
QCoro::Task<> scanContinuous(BarcodeScannerScreen::OnScan onScan, BarcodeScannerScreen::OnQuickSale onQuickSale = {},
    BarcodeScannerScreen::OnScan onDecrement = {}, ScannerSetup setup = {});
