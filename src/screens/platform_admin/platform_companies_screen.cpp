#include "screens/platform_admin/platform_companies_screen.h"

#include "data/api_client.h"
#include "services/platform_companies.h"
#include "state/app_state.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>

using namespace kit;

namespace {

using Companies = QList<QJsonObject>;

struct StatusChoice {
    QString code;
    QString label;
};

const QList<StatusChoice> &statusChoices()
{
    static const QList<StatusChoice> choices { { QStringLiteral("pending"), QStringLiteral("قيد الانتظار") },
        { QStringLiteral("active"), QStringLiteral("نشِطة") },
        { QStringLiteral("suspended"), QStringLiteral("معلّقة") } };
    return choices;
}

UxTone statusTone(const QString &status)
{
    if (status == QLatin1String("active"))
        return UxTone::success;
    if (status == QLatin1String("pending"))
        return UxTone::warning;
    if (status == QLatin1String("suspended"))
        return UxTone::danger;
    return UxTone::neutral;
}

QString textOr(const QJsonObject &company, const char *key, const QString &fallback)
{
    const QJsonValue v = company.value(QString::fromLatin1(key));
    return v.isString() ? v.toString() : fallback;
}

// The edit dialog: it sends the update itself and closes with true once it went through; a failure
// keeps every field as typed under the failure's text.
class EditCompanyDialog final : public QWidget
{
public:
    EditCompanyDialog(ApiClient &api, const QJsonObject &company)
        : m_api(api)
        , m_id(textOr(company, "id", {}))
        , m_status(platform_companies::statusOf(company))
        , m_type(platform_companies::typeOf(company))
    {
        setObjectName(QStringLiteral("editCompanyDialog"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 20, 24, 16);
        column->setSpacing(10);
        QLabel *title
            = plainLabel(QStringLiteral("تعديل شركة — ") + textOr(company, "name", {}), 18, QFont::Bold, this);
        title->setObjectName(QStringLiteral("dialogTitle"));
        title->setWordWrap(true);
        column->addWidget(title);

        m_name = field(column, QStringLiteral("name"), QStringLiteral("اسم الشركة"), textOr(company, "name", {}));

        auto *pair = new QHBoxLayout;
        pair->setSpacing(10);
        auto *statusBox = new QVBoxLayout;
        statusBox->setSpacing(4);
        statusBox->addWidget(fieldLabel(QStringLiteral("الحالة"), this));
        m_statusBox = new DropDown(this);
        m_statusBox->setObjectName(QStringLiteral("status"));
        m_statusBox->setAccessibleName(QStringLiteral("الحالة"));
        for (const StatusChoice &choice : statusChoices())
            m_statusBox->addItem(choice.label, choice.code);
        const int at = m_statusBox->findData(m_status);
        if (at < 0) {
            // A status outside the three shows as it is and is sent back unless another is chosen.
            m_statusBox->addItem(m_status, m_status);
            m_statusBox->setCurrentIndex(m_statusBox->count() - 1);
        } else {
            m_statusBox->setCurrentIndex(at);
        }
        connect(m_statusBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_status = m_statusBox->itemData(index).toString(); });
        statusBox->addWidget(m_statusBox);
        pair->addLayout(statusBox, 1);
        auto *phoneBox = new QVBoxLayout;
        phoneBox->setSpacing(4);
        m_phone = field(phoneBox, QStringLiteral("contactPhone"), QStringLiteral("هاتف التواصل"),
            textOr(company, "contactPhone", {}));
        pair->addLayout(phoneBox, 1);
        column->addLayout(pair);

        m_email = field(column, QStringLiteral("contactEmail"), QStringLiteral("بريد التواصل"),
            textOr(company, "contactEmail", {}));

        m_error = new QLabel(this);
        m_error->setObjectName(QStringLiteral("error"));
        m_error->setTextFormat(Qt::PlainText);
        m_error->setWordWrap(true);
        m_error->setFont(uxFont(11));
        m_error->setStyleSheet(QStringLiteral("color: %1;").arg(inkColour(Ink::red).name()));
        m_error->hide();
        column->addWidget(m_error);

        auto *actions = new QHBoxLayout;
        actions->setSpacing(8);
        actions->addStretch(1);
        m_cancel = new UxButton(
            QStringLiteral("إلغاء"), [this] { RootNavigator::close(this, false); }, UxButtonVariant::ghost,
            UxButtonSize::md, UxIcon::None, false, false, this);
        m_cancel->setObjectName(QStringLiteral("cancel"));
        actions->addWidget(m_cancel);
        m_save = UxButton::cta(
            QStringLiteral("حفظ"), [this] { spawn(save(), QStringLiteral("company: save")); }, UxIcon::None, false,
            false, this);
        m_save->setObjectName(QStringLiteral("save"));
        actions->addWidget(m_save);
        column->addLayout(actions);
        setFocusProxy(m_name);
    }

private:
    QLineEdit *field(QVBoxLayout *column, const QString &name, const QString &label, const QString &text)
    {
        column->addWidget(fieldLabel(label, this));
        auto *edit = new QLineEdit(text, this);
        edit->setObjectName(name);
        edit->setAccessibleName(label);
        column->addWidget(edit);
        return edit;
    }

    void setSaving(bool saving)
    {
        m_save->setBusy(saving);
        m_cancel->setEnabled(!saving);
    }

    QCoro::Task<> save()
    {
        QPointer<EditCompanyDialog> self(this);
        setSaving(true);
        m_error->hide();
        const QJsonObject body
            = platform_companies::updateBody(m_name->text(), m_type, m_status, m_email->text(), m_phone->text());
        QString failure;
        try {
            auto request = m_api.platformAdminUpdateCompany(m_id, body);
            co_await std::move(request);
        } catch (const std::exception &e) {
            failure = errorText(e);
        }
        if (!self)
            co_return;
        setSaving(false);
        if (failure.isEmpty()) {
            RootNavigator::close(this, true);
            co_return;
        }
        m_error->setText(failure);
        m_error->show();
    }

    ApiClient &m_api;
    QString m_id;
    QString m_status;
    QString m_type;
    QLineEdit *m_name;
    QLineEdit *m_phone;
    QLineEdit *m_email;
    DropDown *m_statusBox;
    QLabel *m_error;
    UxButton *m_cancel;
    UxButton *m_save;
};

QWidget *companyCard(const QJsonObject &company, std::function<void()> edit)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *top = new QHBoxLayout;
    QLabel *name = plainLabel(textOr(company, "name", QStringLiteral("—")), 14, QFont::Bold, content);
    name->setObjectName(QStringLiteral("companyName"));
    name->setWordWrap(true);
    top->addWidget(name, 1);
    const QString status = platform_companies::statusOf(company);
    auto *badge = new UxBadge(companyStatusLabel(status), statusTone(status), UxIcon::None, content);
    badge->setObjectName(QStringLiteral("statusBadge"));
    top->addWidget(badge, 0, Qt::AlignTop);
    column->addLayout(top);
    column->addSpacing(4);
    QLabel *slug = mutedLabel(textOr(company, "slug", QStringLiteral("—")), 11, content);
    slug->setObjectName(QStringLiteral("companySlug"));
    column->addWidget(slug);
    column->addSpacing(12);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto *button = new UxButton(QStringLiteral("تعديل الشركة"), std::move(edit), UxButtonVariant::outline,
        UxButtonSize::sm, UxIcon::Edit, false, false, content);
    button->setObjectName(QStringLiteral("editCompany"));
    bottom->addWidget(button);
    column->addLayout(bottom);
    auto *card = new UxCard(content, QMargins(16, 16, 16, 16));
    card->setObjectName(QStringLiteral("companyCard"));
    card->setAccessibleName(textOr(company, "name", QStringLiteral("—")));
    return card;
}

} // namespace

QString companyStatusLabel(const QString &status)
{
    for (const StatusChoice &choice : statusChoices()) {
        if (choice.code == status)
            return choice.label;
    }
    return status;
}

PlatformCompaniesScreen::PlatformCompaniesScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("platformCompanies"));
    ApiClient *api = &state.api();
    QPointer<PlatformCompaniesScreen> self(this);
    AsyncView<Companies>::Options options;
    options.key = QStringLiteral("companies");
    options.load = [api]() -> QCoro::Task<Companies> {
        auto request = api->platformAdminListCompanies();
        co_return co_await std::move(request);
    };
    options.builder = [self, api](const Companies &companies, AsyncView<Companies>::Reload reload) -> QWidget * {
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("companiesList"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *list = new QWidget;
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(16, 16, 16, 16);
        rows->setSpacing(12);
        for (const QJsonObject &company : companies) {
            rows->addWidget(companyCard(company, [self, api, company, reload] {
                if (!self)
                    return;
                RootNavigator *navigator = RootNavigator::of(self);
                if (!navigator)
                    return;
                auto run = [](SharedFuture<QVariant> dialog, AsyncView<Companies>::Reload reload) -> QCoro::Task<> {
                    const std::optional<bool> saved = co_await awaitRoute<bool>(std::move(dialog));
                    if (saved.value_or(false))
                        reload();
                };
                spawn(
                    run(navigator->showDialog(new EditCompanyDialog(*api, company), OverlayOptions { true, 520, 0.9 }),
                        reload),
                    QStringLiteral("company: edit"));
            }));
        }
        rows->addStretch(1);
        scroll->setWidget(list);
        new PullToRefresh(scroll, reload);
        return scroll;
    };
    options.empty = [] { return new EmptyState(QStringLiteral("لا توجد شركات بعد."), UxIcon::Apps); };
    options.isEmpty = [](const Companies &companies) { return companies.isEmpty(); };
    auto *view = new AsyncView<Companies>(state, std::move(options));
    view->setObjectName(QStringLiteral("companiesView"));
    m_view = view;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::platformCompanies, title(), view));
}
