#pragma once
// Where an IPv4 address is: the operator's IP-location web service answers
// "<base>getip?ip=a.b.c.d" with a plain UTF-8 text. The room shows it after
// an address look-up (19010). The request never blocks the caller: the answer
// (or an empty text after a failure or kTimeoutMs) comes later through the
// callback, on the main thread. Only http and https bases are used.
//
// Main thread only. Destroying the locator drops the requests in flight
// without calling their callbacks.

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace zov {

class IScheduler;
class ITimer;

class IIpLocator {
public:
    using Done = std::function<void(const QString& location)>;
    virtual ~IIpLocator() = default;
    // done runs once, later, never from inside Locate.
    virtual void Locate(const QString& dotted, Done done) = 0;
};

class HttpIpLocator final : public IIpLocator {
public:
    static constexpr int kTimeoutMs = 5000;
    // The longest location kept; the rest of the text, and every line after
    // the first, is cut.
    static constexpr int kMaxLocationChars = 100;

    HttpIpLocator(IScheduler& scheduler, QString baseUrl);
    ~HttpIpLocator() override;

    void Locate(const QString& dotted, Done done) override;

    // The request address, or an empty text when the base is not http(s).
    static QString RequestUrl(const QString& baseUrl, const QString& dotted);
    // The text shown from an answer body: UTF-8, first line, trimmed, cut.
    static QString LocationFromBody(const QByteArray& body);

private:
    struct Pending;
    void Finish(std::uint64_t id, const QString& location);

    IScheduler& scheduler_;
    QString baseUrl_;
    std::unique_ptr<QNetworkAccessManager> network_;  // made on first use
    std::map<std::uint64_t, std::unique_ptr<Pending>> pending_;
    std::vector<std::unique_ptr<ITimer>> retired_;
    std::uint64_t nextId_ = 1;
};

}  // namespace zov
