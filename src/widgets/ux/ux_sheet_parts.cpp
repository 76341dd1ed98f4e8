#include "widgets/ux/ux_sheet_parts.h"

#include "utils/app_error.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>

#include <variant>

UxScrollingSheetBody::UxScrollingSheetBody(QWidget *sheet, int spacing)
{
    m_outer = new QVBoxLayout(sheet);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(sheet);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_body = new QWidget;
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(20, 8, 20, 20);
    m_column->setSpacing(spacing);
}

void UxScrollingSheetBody::finish()
{
    m_scroll->setWidget(m_body);
    m_outer->addWidget(m_scroll);
}

namespace {

// The reply of `request`, or the words of its failure.
QCoro::Task<std::variant<QJsonObject, QString>> replyOrFailure(QCoro::Task<QJsonObject> request)
{
    try {
        co_return co_await std::move(request);
    } catch (const std::exception &e) {
        co_return errorText(e);
    }
}

} // namespace

QCoro::Task<> uxSendFromSheet(QWidget *sheet, QCoro::Task<QJsonObject> request,
    std::function<QVariant(const QJsonObject &reply)> answer, std::function<void(const QString &failure)> failed)
{
    QPointer<QWidget> alive(sheet);
    auto waiting = replyOrFailure(std::move(request));
    const std::variant<QJsonObject, QString> outcome = co_await std::move(waiting);
    if (!alive)
        co_return;
    if (const QJsonObject *reply = std::get_if<QJsonObject>(&outcome))
        RootNavigator::close(alive, answer(*reply));
    else
        failed(std::get<QString>(outcome));
}

QRect uxReadingSlot(const QWidget *tile, int from, int width)
{
    if (tile->layoutDirection() == Qt::RightToLeft)
        return QRect(tile->width() - from - width, 0, width, tile->height());
    return QRect(from, 0, width, tile->height());
}

QRectF uxPaintChoiceFrame(QPainter &painter, const QWidget *tile, bool chosen, int radioFrom)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor gold = QColor::fromRgba(UxColors::gold);
    const QRectF box = QRectF(tile->rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(chosen ? gold : uxLine(), chosen ? 1.5 : 1));
    painter.setBrush(uxSurface());
    painter.drawRoundedRect(box, 12, 12);
    const QRect radio = uxReadingSlot(tile, radioFrom, 20);
    const QRectF circle(radio.center().x() - 9, radio.center().y() - 9, 18, 18);
    painter.setPen(QPen(chosen ? gold : uxMutedText(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
    if (chosen) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(gold);
        painter.drawEllipse(circle.adjusted(4, 4, -4, -4));
    }
    return box;
}
