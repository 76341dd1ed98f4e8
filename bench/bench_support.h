#pragma once

// What the benchmark programs share: the catalog size they run at, waiting on tasks, and percentiles.
//
// The size is one setting for every program: VELMAR_BENCH_PRODUCTS (100,000 when unset), with one and
// a half variants and three stock rows per product, as a shop with 300,000 products has 450,000
// variants and 900,000 stock rows.

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace bench {

struct CatalogSize {
    int products = 100000;
    int variants = 150000;
    int stockRows = 300000;
};

inline CatalogSize catalogSize()
{
    static const CatalogSize size = [] {
        CatalogSize s;
        if (const char *text = std::getenv("VELMAR_BENCH_PRODUCTS")) {
            const int products = std::atoi(text);
            if (products > 0)
                s.products = products;
        }
        s.variants = s.products + s.products / 2;
        s.stockRows = s.products * 3;
        return s;
    }();
    return size;
}

// "100,000" for 100000.
inline std::string grouped(long long value)
{
    std::string digits = std::to_string(value);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(size_t(at), ",");
    return digits;
}

template<typename T> struct Result {
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
    std::exception_ptr error;
};

template<typename T> QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Result<T>> result)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            T value = co_await std::move(task);
            result->value.emplace(std::move(value));
        }
    } catch (...) {
        result->error = std::current_exception();
    }
    result->done = true;
}

// A task started now, to be waited on later while other work goes on.
template<typename T> class Started
{
public:
    explicit Started(QCoro::Task<T> task) : m_result(std::make_shared<Result<T>>())
    {
        capture(std::move(task), m_result);
    }
    bool done() const { return m_result->done; }
    T take()
    {
        while (!m_result->done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (m_result->error)
            std::rethrow_exception(m_result->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_result->value);
    }

private:
    std::shared_ptr<Result<T>> m_result;
};

// A benchmark is not program code: it may spin the event loop until the task is done.
template<typename T> T wait(QCoro::Task<T> task)
{
    return Started<T>(std::move(task)).take();
}

inline double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[size_t(p * double(samples.size() - 1))];
}

inline double msSince(std::chrono::steady_clock::time_point begin)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

// Product names of the kinds the seed's shops sell (groceries, a pharmacy, phones, housewares): two to
// seven words, hamza forms, now and then harakat or a shadda, sizes in ASCII or Arabic-Indic digits,
// some Latin brand names. The same index always gives the same name.
inline QString productName(int i)
{
    static const QStringList heads { QStringLiteral("أرز"), QStringLiteral("سكر"), QStringLiteral("جبنة"),
        QStringLiteral("زيت زيتون"), QStringLiteral("ماء ورد"), QStringLiteral("حليب طازج"), QStringLiteral("لبن رائب"),
        QStringLiteral("قهوة"), QStringLiteral("شاي"), QStringLiteral("عصير"), QStringLiteral("بسكويت"),
        QStringLiteral("باراسيتامول"), QStringLiteral("أموكسيسيلين"), QStringLiteral("فيتامين"),
        QStringLiteral("شراب سعال"), QStringLiteral("كريم مرطّب"), QStringLiteral("ميزان حرارة"),
        QStringLiteral("شاحن سريع"), QStringLiteral("سماعات"), QStringLiteral("طنجرة ضغط"), QStringLiteral("إبريق"),
        QStringLiteral("آلة قهوة"), QStringLiteral("مُعقّم يدين"), QStringLiteral("صابون"), QStringLiteral("معكرونة"),
        QStringLiteral("عدس"), QStringLiteral("حمّص"), QStringLiteral("طحينة"), QStringLiteral("مربّى"),
        QStringLiteral("Samsung Galaxy"), QStringLiteral("iPhone"), QStringLiteral("كابل"), QStringLiteral("مكنسة"),
        QStringLiteral("مناديل"), QStringLiteral("شامبو"), QStringLiteral("معجون أسنان"), QStringLiteral("تمر"),
        QStringLiteral("زعتر"), QStringLiteral("ملح"), QStringLiteral("دقيق") };
    static const QStringList kinds { QStringLiteral("مصري"), QStringLiteral("بلدي"), QStringLiteral("إيطالي"),
        QStringLiteral("سيلاني"), QStringLiteral("طبيعي"), QStringLiteral("بالتمر"), QStringLiteral("للأطفال"),
        QStringLiteral("للبشرة"), QStringLiteral("رقمي"), QStringLiteral("بلوتوث"), QStringLiteral("فاخر"),
        QStringLiteral("عضوي"), QStringLiteral("أبيض"), QStringLiteral("أسود"), QStringLiteral("إضافي"),
        QStringLiteral("مُحسّن"), QStringLiteral("بالنعناع"), QStringLiteral("حار"), QStringLiteral("خفيف"),
        QStringLiteral("A54"), QStringLiteral("Pro"), QStringLiteral("الأصلي") };
    static const QStringList units { QStringLiteral("كغ"), QStringLiteral("غ"), QStringLiteral("ل"),
        QStringLiteral("مل"), QStringLiteral("ملغ"), QStringLiteral("قرص"), QStringLiteral("كبسولة"),
        QStringLiteral("واط"), QStringLiteral("قطعة") };
    static const QStringList brands { QStringLiteral("الياسمين"), QStringLiteral("الشفاء"), QStringLiteral("النجم"),
        QStringLiteral("البيت الحديث"), QStringLiteral("الأمل"), QStringLiteral("إيليت") };
    const auto pick = [i](const QStringList &list, int salt) {
        const quint64 mixed = quint64(i) * 2654435761ULL + quint64(salt) * 40503ULL;
        return list.at(int((mixed >> 7) % quint64(list.size())));
    };
    QString name = pick(heads, 1);
    const int shape = int((quint64(i) * 7919ULL >> 3) % 6);
    if (shape >= 1)
        name += QLatin1Char(' ') + pick(kinds, 2);
    if (shape >= 2) {
        const int amount = 1 + int((quint64(i) * 104729ULL >> 5) % 1000);
        QString digits = QString::number(amount);
        if (i % 3 == 0) {
            for (QChar &c : digits)
                c = QChar(0x0660 + (c.unicode() - u'0'));
        }
        name += QLatin1Char(' ') + digits + QLatin1Char(' ') + pick(units, 3);
    }
    if (shape >= 4)
        name += QStringLiteral(" — ") + pick(brands, 4);
    if (shape == 5)
        name += QLatin1Char(' ') + pick(kinds, 5);
    return name;
}

// What a cashier types into a search, keystroke by keystroke: one to four letters of the start of a
// word (with and without hamza, harakat left out), digits of a size, and a clear.
inline QStringList keystrokes()
{
    return { QStringLiteral("ق"), QStringLiteral("قه"), QStringLiteral("قهو"), QStringLiteral("قهوه"), QString(),
        QStringLiteral("ا"), QStringLiteral("ار"), QStringLiteral("ارز"), QString(), QStringLiteral("أ"),
        QStringLiteral("أم"), QStringLiteral("أمو"), QStringLiteral("أموك"), QString(), QStringLiteral("ش"),
        QStringLiteral("شا"), QStringLiteral("شاي"), QStringLiteral("شاي "), QStringLiteral("شاي س"), QString(),
        QStringLiteral("م"), QStringLiteral("مع"), QStringLiteral("معق"), QStringLiteral("معقم"), QString(),
        QStringLiteral("2"), QStringLiteral("25"), QStringLiteral("٢٥٠"), QString(), QStringLiteral("س"),
        QStringLiteral("سم"), QStringLiteral("سما"), QString(), QStringLiteral("ز"), QStringLiteral("زي"),
        QStringLiteral("زيت"), QStringLiteral("زيت ز"), QString(), QStringLiteral("ga"), QStringLiteral("gal"),
        QString() };
}

// Customers as a shop keeps them: a first and a family name, and a phone.
inline QString customerName(int i)
{
    static const QStringList first { QStringLiteral("فاطمة"), QStringLiteral("أحمد"), QStringLiteral("محمد"),
        QStringLiteral("إيمان"), QStringLiteral("علي"), QStringLiteral("سارة"), QStringLiteral("يوسف"),
        QStringLiteral("ليلى"), QStringLiteral("عمر"), QStringLiteral("آمنة"), QStringLiteral("خالد"),
        QStringLiteral("رَهف") };
    static const QStringList family { QStringLiteral("الأحمد"), QStringLiteral("السعيد"), QStringLiteral("الحلبي"),
        QStringLiteral("الشامي"), QStringLiteral("إبراهيم"), QStringLiteral("النجار"), QStringLiteral("العلي"),
        QStringLiteral("الخطيب") };
    return first.at(i % first.size()) + QLatin1Char(' ') + family.at((i / first.size()) % family.size())
        + (i >= first.size() * family.size() ? QStringLiteral(" ") + QString::number(i) : QString());
}

// CPU time of the calling thread in ms (the UI thread, where it is called there): what it worked,
// not what it waited.
inline double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// This process's resident memory in MB (Linux).
inline double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Starts the stand-in with the control area on a free port over `dataDir` and returns its port. It
// runs VELMAR_STANDIN, or ../standin/velmar-standin beside this program; VELMAR_STANDIN_CORES ("6,7")
// pins it to those cores. It stops when `process` closes its input.
inline int startStandin(QProcess &process, const QString &dataDir)
{
    QString program = qEnvironmentVariable("VELMAR_STANDIN");
    if (program.isEmpty())
        program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../standin/velmar-standin"));
    QStringList args { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dataDir,
        QStringLiteral("--control") };
    const QString cores = qEnvironmentVariable("VELMAR_STANDIN_CORES");
    if (!cores.isEmpty()) {
        args = QStringList { QStringLiteral("-c"), cores, program } + args;
        program = QStringLiteral("taskset");
    }
    process.start(program, args);
    if (!process.waitForStarted(15000) || !process.waitForReadyRead(15000))
        throw std::runtime_error("velmar-standin did not start: " + program.toStdString());
    const QByteArray line = process.readLine().trimmed();
    const int port = line.mid(line.lastIndexOf(':') + 1).toInt();
    if (port <= 0)
        throw std::runtime_error("velmar-standin did not report its port: " + line.toStdString());
    return port;
}

} // namespace bench
