#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QStringList>

// Reads barcodes in camera frames with ZXing, off the UI thread. While one frame is being read, only
// the newest of the frames that arrive meanwhile waits; older ones are dropped, so a slow read never
// piles frames up.
class BarcodeDetector : public QObject
{
    Q_OBJECT

public:
    explicit BarcodeDetector(QObject *parent = nullptr);
    ~BarcodeDetector() override;

    void feed(const QImage &frame);

    // The text of every barcode in `frame`, in ZXing's order (empty when there is none).
    static QStringList decode(const QImage &frame);

signals:
    // One read frame: the texts of its barcodes (possibly none).
    void detected(const QStringList &codes);

private:
    void startNext();

    QFutureWatcher<QStringList> m_watcher;
    QImage m_waiting;
    bool m_busy = false;
};
